#pragma once
// Building one row of the "Inputs" or "Outputs" grid from the field table (Unit1_pages.cpp).

#include "app/Unit1.h"
#include "app/editable_list.h"

#include "config/field_table.h"
#include "config/page_values.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

class QGridLayout;

// What every row of a page builds its controls from: one completer placeholder for all its
// lists and the start-up values, made once a page.
struct RowMaterials {
    EditableLists Lists;
    const korva::PageValues Defaults = korva::DefaultPageValues();
};

// Builds one row of a grid page left to right: the bold row label, then a control for each of
// the row's fields in the next column, made as the field's kind says with its start-up content
// and named "<Kind>_<IN|OUT><n>_<FIELD>" in code and by its field for screen readers.
class RowBuilder {
public:
    RowBuilder(RowMaterials& materials, FieldControls& controls, QGridLayout* grid, int row,
               std::span<const korva::Field> fields, const QString& caption, const QString& tag,
               int n);

    // The control of the next field, which the caller keeps as a W: QComboBox for a list,
    // QCheckBox for a tick, QLineEdit for a text or a number. Throws std::logic_error, placing
    // nothing, when the field's kind makes another control than W, or when the row has no
    // field left: the window's member would otherwise point at a control of another class.
    template <typename W> W* Add(const QString& name) {
        const korva::Field& field = NextField(name);
        std::unique_ptr<QWidget> made(Make(field));
        W* control = qobject_cast<W*>(made.get());
        if (!control)
            throw std::logic_error(KindMismatch(field, *made, name, W::staticMetaObject));
        made.release();
        Place(control, field, name);
        return control;
    }

private:
    const korva::Field& NextField(const QString& name);
    QWidget* Make(const korva::Field& field);
    void Place(QWidget* control, const korva::Field& field, const QString& name);
    QString ObjectName(const korva::Field& field, const QString& name) const;
    std::string KindMismatch(const korva::Field& field, const QWidget& made, const QString& name,
                             const QMetaObject& asked) const;

    RowMaterials& Materials;
    FieldControls& Controls;
    QGridLayout* Grid;
    int Row;
    std::span<const korva::Field> Fields;
    QString Tag;
    std::size_t Next = 0; // the next field
};
