#include "station/ui/form_style.h"

QString ReadOnlyBoxStyle() {
    return QStringLiteral(
        "QLineEdit { background: rgb(244,246,250); color: rgb(30,42,60);"
        " border: 1px solid rgb(196,206,222); border-radius: 3px; padding: 0 4px; }");
}

QString EditBoxStyle() {
    return QStringLiteral(
        "QLineEdit, QComboBox { background: white; color: rgb(30,42,60);"
        " border: 1px solid rgb(120,150,200); border-radius: 3px; padding: 0 4px; }");
}

QString ComboStyle() {
    return QStringLiteral(
        "QComboBox { background: white; color: rgb(30,42,60);"
        " border: 1px solid rgb(196,206,222); border-radius: 3px; padding: 0 4px; }");
}

QString AccentButtonStyle() {
    return QStringLiteral(
        "QPushButton { background: rgb(43,87,154); color: white; border: none;"
        " border-radius: 3px; }"
        "QPushButton:hover { background: rgb(58,108,184); }"
        "QPushButton:pressed { background: rgb(32,66,118); }");
}
