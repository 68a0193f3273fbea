/*
 * Puts an error text into a critical message box, closing its sentence first.
 */
#include "app/error_box.h"

#include "app/dialogs.h"

QString ErrorBoxText(const QString& message) {
    // "Error 5" gains a stop; endings '.', '!' and ')' do not. back() needs a non-empty text.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowApplicationError(Dialogs& dialogs, QWidget* parent, const QString& message) {
    dialogs.ShowMessage(parent, QMessageBox::Critical, kApplicationTitle, ErrorBoxText(message));
}
