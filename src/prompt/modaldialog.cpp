// SPDX-License-Identifier: GPL-3.0-or-later
#include "modaldialog.h"

#include <QDialog>

// exec() gives the dialog to the one shared handler if set, else runs Qt's modal loop.
ModalDialog::Handler ModalDialog::s_handler;

int ModalDialog::exec(QDialog &dialog)
{
    if (s_handler)
        return s_handler(dialog);
    return dialog.exec();
}

void ModalDialog::setHandler(Handler handler)
{
    s_handler = std::move(handler);
}
