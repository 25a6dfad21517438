// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QDialog;

// Runs the program's own modal dialogs. They are plain QDialog::exec();
// a test may install a handler that receives each dialog, fully built,
// in place of a person: it reads or fills it and returns the result
// (QDialog::Accepted or QDialog::Rejected).
class ModalDialog
{
public:
    using Handler = std::function<int(QDialog &dialog)>;

    static int exec(QDialog &dialog);

    // An empty handler restores the real event loop of exec().
    static void setHandler(Handler handler);

private:
    static Handler s_handler;
};
