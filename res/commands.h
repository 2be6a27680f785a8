// Command ids of the menus, keys and buttons, and the ids of the frame
// resources that carry them. A command's status-bar prompt is the string
// table's text under its id, so command ids and text ids share one space.
//
// Free ids: a new command takes ID_NEXT_FREE (program commands run from
// 32768 to 57343) and moves the mark up; the ResourceIds tests check that
// no command of the menus, keys and tables lies at or above it.
#pragma once

constexpr unsigned ID_NEXT_FREE = 33335;

// Frame and template resources.
constexpr unsigned IDR_MAINFRAME = 128; // menu 128, accelerators 128, title string 128
// GetMenuResource answers this id with the menu of an active image window, and IDR_MAINFRAME with
// the menu used while no image is open.
constexpr unsigned IDR_IMAGETYPE = 129; // menu 129 and the template string

// Framework commands.
constexpr unsigned ID_FILE_NEW = 57600;
constexpr unsigned ID_FILE_OPEN = 57601;
constexpr unsigned ID_FILE_CLOSE = 57602;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_FILE_PRINT_SETUP = 57606;
constexpr unsigned ID_FILE_PRINT = 57607;
constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
constexpr unsigned ID_FILE_MRU_FIRST = 57616;
constexpr unsigned ID_FILE_MRU_LAST = 57631;
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_PASTE = 57637;
constexpr unsigned ID_EDIT_UNDO = 57643;
constexpr unsigned ID_EDIT_REDO = 57644;
// The Edit menu shows this command as "Duplicate Image".
constexpr unsigned ID_WINDOW_NEW = 57648;
constexpr unsigned ID_WINDOW_CASCADE = 57650;
constexpr unsigned ID_WINDOW_TILE_HORZ = 57651;
constexpr unsigned ID_WINDOW_TILE_VERT = 57652;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;
constexpr unsigned ID_VIEW_TOOLBAR = 59392;
constexpr unsigned ID_VIEW_STATUS_BAR = 59393;

// Status-bar key indicators (their texts are under these ids).
constexpr unsigned ID_INDICATOR_CAPS = 59137;
constexpr unsigned ID_INDICATOR_NUM = 59138;
constexpr unsigned ID_INDICATOR_SCRL = 59139;

// Tools of the tool palette.
constexpr unsigned ID_TOOL_MAGNIFY = 10001;
constexpr unsigned ID_TOOL_RECT_SELECTION = 10003;
constexpr unsigned ID_TOOL_SELECT_COLOR = 10007;

// Program commands.
constexpr unsigned ID_VIEW_NORMAL = 32770;
constexpr unsigned ID_WINDOW_CLOSE_ALL = 32772;
constexpr unsigned ID_VIEW_ZOOM_IN_FIRST = 32774;  // x2
constexpr unsigned ID_VIEW_ZOOM_IN_LAST = 32788;   // x16
constexpr unsigned ID_VIEW_ZOOM_OUT_FIRST = 32789; // 1/2
constexpr unsigned ID_VIEW_ZOOM_OUT_LAST = 32803;  // 1/16
constexpr unsigned ID_IMAGE_NEGATIVE = 32807;
constexpr unsigned ID_VIEW_FULL_SCREEN = 32813;
constexpr unsigned ID_IMAGE_GREYSCALE = 32814;
constexpr unsigned ID_IMAGE_CONTRAST = 32817;
constexpr unsigned ID_VIEW_HISTOGRAM = 32822;
constexpr unsigned ID_IMAGE_GAMMA = 32830;
constexpr unsigned ID_IMAGE_COUNT_COLORS = 32836;
constexpr unsigned ID_UNDO_LEVEL_FIRST = 32839; // no undo
constexpr unsigned ID_UNDO_LEVEL_LAST = 32843;  // 4 levels
constexpr unsigned ID_FILTER_NOISE = 32851;
constexpr unsigned ID_IMAGE_CONVERT24 = 32855;
constexpr unsigned ID_SCREEN_CAPTURE = 32856;
constexpr unsigned ID_PREWITT_NORTH = 32858;
constexpr unsigned ID_PREWITT_NORTHWEST = 32859;
constexpr unsigned ID_PREWITT_WEST = 32860;
constexpr unsigned ID_PREWITT_SOUTHEAST = 32861;
constexpr unsigned ID_PREWITT_SOUTH = 32862;
constexpr unsigned ID_PREWITT_SOUTHWEST = 32863;
constexpr unsigned ID_PREWITT_EAST = 32869;
constexpr unsigned ID_PREWITT_NORTHEAST = 32870;
constexpr unsigned ID_MEAN_3X3 = 32876;
constexpr unsigned ID_MEAN_5X5 = 32877;
constexpr unsigned ID_MEAN_7X7 = 32878;
constexpr unsigned ID_MEDIAN_3X3 = 32880;
constexpr unsigned ID_MEDIAN_5X5 = 32881;
constexpr unsigned ID_MEDIAN_7X7 = 32882;
constexpr unsigned ID_SHARPEN_BALANCED0 = 32884;
constexpr unsigned ID_SHARPEN_BALANCED1 = 32885;
constexpr unsigned ID_SHARPEN_UNBALANCED = 32886;
constexpr unsigned ID_SOBEL_HORIZONTAL = 32887;
constexpr unsigned ID_SOBEL_VERTICAL = 32888;
constexpr unsigned ID_ROBERTS_135 = 32889;
constexpr unsigned ID_ROBERTS_45 = 32890;
constexpr unsigned ID_VIEW_TOOL_PALETTE = 32940;
constexpr unsigned ID_VIEW_COLOR_PALETTE = 32942;
constexpr unsigned ID_EDIT_SELECT_ALL = 32946;
constexpr unsigned ID_FILTER_USER_DEFINED = 33008;
constexpr unsigned ID_IMAGE_INFORMATION = 33242;
constexpr unsigned ID_CHANNEL_SPLITTING = 33315;
constexpr unsigned ID_CHANNEL_COMBINING = 33316;
constexpr unsigned ID_ADJUST_BRIGHTNESS = 33317;
constexpr unsigned ID_ADJUST_RED = 33318;
constexpr unsigned ID_ADJUST_GREEN = 33319;
constexpr unsigned ID_ADJUST_BLUE = 33320;
constexpr unsigned ID_ADJUST_SHADOW = 33321;
constexpr unsigned ID_ADJUST_MIDTONE = 33322;
constexpr unsigned ID_ADJUST_HIGHLIGHT = 33323;
constexpr unsigned ID_ADJUST_HUE = 33324;
constexpr unsigned ID_ADJUST_SATURATION = 33325;
constexpr unsigned ID_ADJUST_HSL = 33326;
constexpr unsigned ID_IMAGE_SET_COLOR = 33327;
constexpr unsigned ID_IMAGE_FLIP = 33328;
constexpr unsigned ID_IMAGE_MIRROR = 33329;
constexpr unsigned ID_ROTATE_CLOCKWISE = 33330;
constexpr unsigned ID_ROTATE_ANTICLOCKWISE = 33331;
constexpr unsigned ID_ROTATE_HALF = 33332;
constexpr unsigned ID_IMAGE_CROP = 33333;
constexpr unsigned ID_EDIT_PASTE_NEW = 33334;
