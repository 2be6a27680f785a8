// The MDI child window around each image view; the framework's child frame
// unchanged.
#pragma once

#include "../framework/mdichildwnd.h"

class CChildFrame : public CMDIChildWnd {};
