/*
 * Returns Qt style-sheet strings for the station's boxes, combo boxes and buttons. EditBoxStyle
 * and ComboStyle append the shared drop-down rules. Those rules first make sure the compiled-in
 * picture resources are registered.
 */
#include "station/ui/form_style.h"

#include <QDir>
#include <QtGlobal>

QString ReadOnlyBoxStyle() {
    return QStringLiteral(
        "QLineEdit { background: rgb(244,246,250); color: rgb(30,42,60);"
        " border: 1px solid rgb(196,206,222); border-radius: 3px; padding: 0 4px; }");
}

QString ComboDropDownStyle() {
    // A static initialised by a lambda, so Q_INIT_RESOURCE runs once, on the first call, before
    // any style refers to the :/station/ arrow picture.
    static const bool resources = [] {
        Q_INIT_RESOURCE(station_ui);  // the library's pictures, linked statically
        return true;
    }();
    (void)resources;
    // The arrow sits flat in the box: no bevel of its own beside it.
    return QStringLiteral(
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
        " width: 18px; border: none; background: transparent; }"
        "QComboBox::down-arrow { image: url(:/station/combo-arrow.svg); width: 10px;"
        " height: 6px; }");
}

QString EditBoxStyle() {
    return QStringLiteral(
               "QLineEdit, QComboBox { background: white; color: rgb(30,42,60);"
               " border: 1px solid rgb(120,150,200); border-radius: 3px; padding: 0 4px; }") +
           ComboDropDownStyle();
}

QString ComboStyle() {
    return QStringLiteral(
               "QComboBox { background: white; color: rgb(30,42,60);"
               " border: 1px solid rgb(196,206,222); border-radius: 3px; padding: 0 4px; }") +
           ComboDropDownStyle();
}

// The hover and pressed shades are lighter and darker variants of the accent colour (43, 87, 154).
QString AccentButtonStyle() {
    return QStringLiteral(
        "QPushButton { background: rgb(43,87,154); color: white; border: none;"
        " border-radius: 3px; }"
        "QPushButton:hover { background: rgb(58,108,184); }"
        "QPushButton:pressed { background: rgb(32,66,118); }");
}
