// SPDX-License-Identifier: GPL-3.0-or-later
#include "stylesheet.h"

// The style sheet's images live in the core library's resources, which a
// static library only registers when asked.
static void registerImages()
{
    // Static initialisation does the run-once work: the lambda runs when control first passes this
    // line, and C++ guarantees exactly one run even if two threads arrive together. Every later
    // call of registerImages skips it, so appStyleSheet may be called as often as wanted. Doing it
    // on first use, rather than in a global object, also avoids depending on the order in which
    // global objects of different source files are constructed.
    static const bool done = [] {
        // The argument is the base name of the .qrc file, not a path or a string: the macro pastes
        // it into the name of a generated function, declares that function and calls it. Renaming
        // the resource file without changing this word therefore breaks the link. The macro must
        // not be used inside a namespace, because the function would then be declared as a member
        // of it and not be found; so registerImages is a file-level static and not in an anonymous
        // namespace.
        Q_INIT_RESOURCE(images);
        // The value carries no information. The static needs something to be initialised with, and
        // this is what makes the lambda an initialiser rather than a plain call.
        return true;
    }();
    // Nothing reads the static, which would otherwise draw an unused-variable warning. The macro
    // brings its own semicolon.
    Q_UNUSED(done)
}

// Where rules conflict, Qt takes the more specific selector, and the later one between equals. The
// first rule paints all widgets grey, so labels, check boxes and other controls on white cards
// need their own transparent background. An object name outweighs a state: QPushButton#primaryBtn
// beats QPushButton:disabled, so that button repeats its hover, pressed and disabled colours. A
// rule on a property, such as feedLabel's trouble, is not evaluated again when the property
// changes; the widget has to be unpolished and polished. Radio indicators are 15 + 2 * 1 = 17
// pixels wide with their border, so a radius of 8 makes them round.
QString appStyleSheet()
{
    // The url(:/ui/...) paths in the sheet are looked up by Qt when it uses the rules, not here,
    // so the images have to be registered before a caller can apply the text. Doing it in the same
    // function means nobody can get the sheet without its pictures. A missing image is no compile
    // error: the control just appears without its mark or arrow. Inside the raw string only CSS
    // comments work, and the text ends at the closing bracket followed by QSS and a quote.
    registerImages();
    // The rules after QProgressBar draw the check marks and arrows that
    // styling these controls would otherwise leave out.
    return QStringLiteral(R"QSS(/* Korvan仪器 KV7300 上位机 - 浅色专业主题 */
QMainWindow, QWidget {
    background: #F5F7FA;
    color: #1F2329;
    font-family: "Microsoft YaHei", "PingFang SC", sans-serif;
    font-size: 13px;
}
QLabel { background: transparent; border: none; }
QWidget#appBar { background: #FFFFFF; border-bottom: 1px solid #E4E7ED; }
QLabel#appTitle { color: #1F2329; font-size: 15px; font-weight: 500; }
QLabel#barLabel { color: #606266; font-weight: 500; }
QComboBox {
    background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px;
    padding: 6px 12px; min-height: 22px;
    selection-background-color: #1E6FFF; color: #1F2329;
}
QLineEdit {
    background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px;
    padding: 6px 10px; min-height: 20px;
    selection-background-color: #1E6FFF; color: #1F2329;
}
QSpinBox, QDoubleSpinBox {
    background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px;
    padding: 5px 8px; min-height: 20px; color: #1F2329;
}
QComboBox:hover, QLineEdit:hover, QSpinBox:hover, QDoubleSpinBox:hover { border-color: #C0C4CC; }
QComboBox:focus, QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus { border-color: #1E6FFF; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView {
    background: #FFFFFF; border: 1px solid #DCDFE6;
    selection-background-color: #E8F0FE; selection-color: #1E6FFF; outline: none;
}
QCheckBox, QRadioButton { background: transparent; color: #1F2329; spacing: 6px; }
QCheckBox::indicator, QRadioButton::indicator { width: 15px; height: 15px; }
QPushButton {
    background: #FFFFFF; border: 1px solid #DCDFE6; border-radius: 6px;
    padding: 6px 16px; color: #1F2329; font-weight: 500;
}
QPushButton:hover { background: #F5F7FA; border-color: #C0C4CC; }
QPushButton:pressed { background: #EBEEF5; }
QPushButton:disabled { color: #A8ABB2; background: #F5F7FA; }
QPushButton#primaryBtn {
    background: #1E6FFF; color: #FFFFFF; border: none; padding: 7px 24px; font-weight: 500;
}
QPushButton#primaryBtn:hover { background: #1563E6; }
QPushButton#primaryBtn:pressed { background: #0F54C8; }
QPushButton#primaryBtn:disabled { background: #A8C7FF; color: #FFFFFF; }
QPushButton#dangerBtn { background: #FFFFFF; color: #E34D59; border: 1px solid #F5B7B1; }
QPushButton#dangerBtn:hover { background: #FEF0F0; border-color: #E34D59; }
QListWidget#navList {
    background: #FFFFFF; border: none; border-right: 1px solid #E4E7ED;
    outline: none; padding: 8px 0;
}
QListWidget#navList::item {
    color: #303133; padding: 11px 18px; margin: 2px 8px; border-radius: 6px; font-weight: 500;
}
QListWidget#navList::item:hover { background: #F5F7FA; color: #1E6FFF; }
QListWidget#navList::item:selected { background: #E8F0FE; color: #1E6FFF; }
QTabWidget::pane { border: none; background: transparent; margin-top: 8px; }
QTabBar::tab {
    background: transparent; color: #606266; padding: 8px 20px; margin-right: 4px;
    border-bottom: 2px solid transparent; font-weight: 500;
}
QTabBar::tab:hover { color: #1E6FFF; }
QTabBar::tab:selected { color: #1E6FFF; border-bottom: 2px solid #1E6FFF; }
QWidget#cardGrid { background: #E4E7ED; }
QLabel#cardBand { background: #F5F7FA; color: #606266; font-weight: 500; padding: 7px 10px; }
#metricCell { background: #FFFFFF; }
QGroupBox #metricCell { border: 1px solid #EEF1F5; border-radius: 6px; }
QLabel#metricName { color: #1E6FFF; font-size: 14px; font-weight: 500; }
QLabel#metricValue {
    color: #111827; font-family: Consolas, "Courier New", monospace;
    font-size: 14px; font-weight: 500;
}
QLabel#metricUnit { color: #A8ABB2; font-size: 11px; margin-bottom: 1px; }
QLabel#infoBar, QLabel#testStatus {
    background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 8px;
    padding: 9px 14px; color: #606266; font-size: 12px;
}
QLabel#sectionTitle { color: #1F2329; font-size: 13px; font-weight: 600; padding: 2px 0; }
QGroupBox {
    background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 8px;
    margin-top: 14px; padding: 14px 12px 12px 12px; font-weight: 600; color: #1F2329;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left;
    left: 12px; padding: 0 6px; color: #1F2329;
}
QTableWidget, QTableView#archiveList {
    background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 8px;
    gridline-color: #E4E7ED; alternate-background-color: #FAFBFC;
    selection-background-color: #E8F0FE; selection-color: #1F2329;
}
QTableWidget::item, QTableView#archiveList::item { padding: 6px 8px; border: none; }
QHeaderView::section {
    background: #F5F7FA; color: #606266; border: none;
    border-bottom: 1px solid #E4E7ED; padding: 9px 8px; font-weight: 500;
}
QTableCornerButton::section { background: #F5F7FA; border: none; }
QPlainTextEdit {
    background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 8px; color: #303133;
    font-family: Consolas, "Courier New", monospace; font-size: 12px; padding: 6px;
}
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: #C0C4CC; border-radius: 5px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: #909399; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: #C0C4CC; border-radius: 5px; min-width: 30px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }
QStatusBar {
    background: #FFFFFF; color: #606266; font-size: 12px; border-top: 1px solid #E4E7ED;
}
QStatusBar::item { border: none; }
QLabel#feedLabel { border-left: 1px solid #DCDFE6; padding: 0 6px 0 10px; margin-left: 4px; }
QLabel#feedLabel[trouble="true"] { color: #B25E00; }
QWidget#wavePanel { background: #FFFFFF; border: 1px solid #E4E7ED; border-radius: 10px; }
QProgressBar {
    background: #EBEEF5; border: none; border-radius: 5px; height: 8px;
    text-align: center; color: transparent;
}
QProgressBar::chunk { background: #1E6FFF; border-radius: 5px; }
QCheckBox::indicator, QRadioButton::indicator { border: 1px solid #C0C4CC; background: #FFFFFF; }
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: #1E6FFF; }
QCheckBox::indicator:checked { background: #1E6FFF; border-color: #1E6FFF; image: url(:/ui/check.png); }
QRadioButton::indicator:checked { background: #1E6FFF; border-color: #1E6FFF; image: url(:/ui/radio-dot.png); }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { background: #F5F7FA; border-color: #DCDFE6; }
QCheckBox::indicator:checked:disabled, QRadioButton::indicator:checked:disabled {
    background: #A8C7FF; border-color: #A8C7FF;
}
QComboBox::down-arrow { image: url(:/ui/arrow-down.png); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/ui/arrow-down-disabled.png); }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button {
    subcontrol-origin: border; width: 20px; border: none; background: transparent;
}
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-position: top right; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-position: bottom right; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/ui/arrow-up.png); width: 10px; height: 6px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/ui/arrow-down.png); width: 10px; height: 6px; }
QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled { image: url(:/ui/arrow-up-disabled.png); }
QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled { image: url(:/ui/arrow-down-disabled.png); }
)QSS");
}
