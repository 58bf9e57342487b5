#pragma once
// Menus 128 (no capture window active) and 129 (a capture window active), built from tables.
// Every item is a QAction whose data is its command id; "&" marks mnemonics as in the texts.

#include <QList>
#include <QStringList>

class QAction;
class QMenu;
class QWidget;

// The popups of a menu bar, in order; parented to parent.
QList<QMenu*> BuildMenu128(QWidget* parent);
QList<QMenu*> BuildMenu129(QWidget* parent);
// The "操作" popup (index 3 of menu 129), also the capture window's context menu.
QMenu* BuildOperationPopup(QWidget* parent);

// Replaces the list of windows at the end of the window menu: a separator, then "&1 title"
// ... for at most kWindowListCount windows, item i carrying command kWindowListFirst + i
// (checkable; the frame checks the active window's item).
void RefreshWindowList(QMenu* windowMenu, const QStringList& titles);

// The command id of an action (0 for separators and popups).
int CommandId(const QAction* action);
// All command actions of a popup and its sub-popups.
QList<QAction*> CommandActions(const QMenu* menu);
