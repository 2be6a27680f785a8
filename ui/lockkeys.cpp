/*
 * Reads the lock states from the X server's keyboard lights in one blocking round trip; on other
 * platforms they stay unknown.
 */
#include "lockkeys.h"

#include <QGuiApplication>

#ifdef IMAGORA_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xproto.h>

#include <cstdlib>
#endif

CLockKeys QueryLockKeys()
{
    CLockKeys keys;
#ifdef IMAGORA_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return keys;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return keys;
    // The lights of the core keyboard: 1 Caps Lock, 2 Num Lock, 3 Scroll Lock.
    xcb_get_keyboard_control_reply_t* reply =
        xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
    if (!reply)
        return keys;
    keys.bKnown = true;
    // Light n is bit n - 1: a mask of 3 means Caps and Num on, Scroll off.
    keys.bCaps = (reply->led_mask & 0x1u) != 0;
    keys.bNum = (reply->led_mask & 0x2u) != 0;
    keys.bScroll = (reply->led_mask & 0x4u) != 0;
    // The caller owns an XCB reply, which is malloc memory, so free and not delete.
    std::free(reply);
#endif
    return keys;
}
