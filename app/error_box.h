#pragma once
// The application's error box: an error that ends a command is shown with the application
// title as caption, and the program goes on.

#include <QString>

class Dialogs;
class QWidget;

// The application object's title, shown on the task bar and as the caption of its error box.
// It differs from the window's caption ("KORVA Configurator v1.0") on purpose: an error that
// ends a command (a text that is no integer, a file that cannot be written) is reported by the
// application, as its top-level handler reports any error, not by the window, whose own boxes
// are captioned "Information".
inline const QString kApplicationTitle = QStringLiteral("VELD Configurator");

// The message with a full stop appended when its last character sorts after '.'.
QString ErrorBoxText(const QString& message);

void ShowApplicationError(Dialogs& dialogs, QWidget* parent, const QString& message);

// Runs a command; an exception escaping it is shown in the error box.
template <typename F> void RunGuarded(Dialogs& dialogs, QWidget* parent, F&& command);

#include "app/text_bytes.h"

#include "configfile/config_file.h"

#include <exception>

template <typename F> void RunGuarded(Dialogs& dialogs, QWidget* parent, F&& command) {
    try {
        command();
    } catch (const korva::ConversionError& e) {
        // It quotes a box's 8-bit text: Latin-1, whole.
        ShowApplicationError(dialogs, parent, BytesToText(e.Message()));
    } catch (const std::exception& e) {
        ShowApplicationError(dialogs, parent, MessageToText(e.what()));
    }
}
