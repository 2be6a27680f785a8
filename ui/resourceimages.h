// The pictures of res/pictures as Qt images, icons and cursors.
#pragma once

#include "../res/pictures.h"

#include <QCursor>
#include <QIcon>
#include <QImage>

// The picture in 32-bit ARGB, transparent pixels with alpha 0.
QImage PictureToImage(const CPicture& picture);
// The icon of a button's command; a null icon for a command without one.
QIcon LoadButtonIcon(unsigned commandId);
// A 32 x 32 monochrome cursor of resource 135, 136 or 137 (a plain arrow
// for other ids).
QCursor LoadToolCursor(unsigned resourceId);
// The program's own icon (icon 128) at every size it is drawn in.
QIcon LoadAppIcon();
