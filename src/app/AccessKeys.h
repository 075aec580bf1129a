// Automatic access keys: every menu item without an "&" gets one in front of the first
// character of its caption that no earlier item of the same top menu uses (the last character
// when all are taken). Submenus share their top menu's table.
#pragma once

#include <QString>
#include <vector>

class QMenu;

// The caption with its key marked; used (65536 flags, characters up to 32 taken) is updated.
QString WithAccessKey(const QString& caption, std::vector<bool>& used);
// For a top menu and its submenus; skip (the recent files) is left alone.
void AssignAccessKeys(QMenu* menu, const QMenu* skip);
