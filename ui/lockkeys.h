// The states of the Caps Lock, Num Lock and Scroll Lock keys, where the
// windowing system tells them (the keyboard lights of an X server).
#pragma once

struct CLockKeys {
    bool bKnown = false; // false: the system does not say
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
};

CLockKeys QueryLockKeys();
