// The ids of the string table's texts (res/stringtable.cpp, which is keyed
// by these names): undo descriptions, failure messages, captions, labels and
// the framework's own texts. The ids of command prompts are the commands'
// own (res/commands.h); those of the file-error texts are platform/'s
// (platform/file.h).
//
// Free ids: a new text of the program takes IDS_NEXT_FREE (texts 128 to
// 999) and a new undo description IDS_UNDO_NEXT_FREE (1001 to 9999); the
// one taking it moves the mark up. The ResourceIds tests check that no text
// lies at or above a mark within its range, nor under a command's id unless
// it is that command's prompt.
#pragma once

constexpr unsigned IDS_NEXT_FREE = 269;
constexpr unsigned IDS_UNDO_NEXT_FREE = 1024;

// Undo descriptions. 1000 is the table's note on them; the names from 1001
// that no operation records yet are reserved for the operations they name.
constexpr unsigned IDS_UNDO_NOTE = 1000;
constexpr unsigned IDS_UNDO_BRIGHTNESS = 1001;
constexpr unsigned IDS_UNDO_RED = 1002;
constexpr unsigned IDS_UNDO_GREEN = 1003;
constexpr unsigned IDS_UNDO_BLUE = 1004;
constexpr unsigned IDS_UNDO_GREYSCALE = 1005;
constexpr unsigned IDS_UNDO_NEGATE = 1006;
constexpr unsigned IDS_UNDO_PASTE = 1007;
constexpr unsigned IDS_UNDO_SET_COLOR = 1008;
constexpr unsigned IDS_UNDO_FLIP = 1009;
constexpr unsigned IDS_UNDO_FILTER = 1010;
constexpr unsigned IDS_UNDO_GAMMA = 1011;
constexpr unsigned IDS_UNDO_CONTRAST = 1012;
constexpr unsigned IDS_UNDO_MIDTONE = 1013;
constexpr unsigned IDS_UNDO_SATURATION = 1014;
constexpr unsigned IDS_UNDO_HUE = 1015;
constexpr unsigned IDS_UNDO_HSL = 1016;
constexpr unsigned IDS_UNDO_NOISE = 1017;
constexpr unsigned IDS_UNDO_HIGHLIGHT = 1018;
constexpr unsigned IDS_UNDO_SHADOW = 1019;
constexpr unsigned IDS_UNDO_MIRROR = 1020;
constexpr unsigned IDS_UNDO_CONVERT24 = 1021;
constexpr unsigned IDS_UNDO_ROTATE = 1022;
constexpr unsigned IDS_UNDO_CROP = 1023;

constexpr unsigned IDS_FAIL_GREYSCALE = 148;
constexpr unsigned IDS_FAIL_UNDO = 152;
constexpr unsigned IDS_FAIL_REDO = 153;
constexpr unsigned IDS_FAIL_SPLIT = 154;
constexpr unsigned IDS_FAIL_NEGATE = 155;
constexpr unsigned IDS_FAIL_COMBINE = 158;
constexpr unsigned IDS_FAIL_FILTER = 160;
constexpr unsigned IDS_FAIL_GAMMA = 165;
constexpr unsigned IDS_FAIL_CONTRAST = 167;
constexpr unsigned IDS_FAIL_NOISE = 183;
constexpr unsigned IDS_FAIL_MEDIAN = 186;
constexpr unsigned IDS_FAIL_CONVERT24 = 193;
constexpr unsigned IDS_FAIL_BRIGHTNESS = 228;
constexpr unsigned IDS_FAIL_RED = 229;
constexpr unsigned IDS_FAIL_GREEN = 230;
constexpr unsigned IDS_FAIL_BLUE = 231;
constexpr unsigned IDS_FAIL_SHADOW = 232;
constexpr unsigned IDS_FAIL_MIDTONE = 233;
constexpr unsigned IDS_FAIL_HIGHLIGHT = 234;
constexpr unsigned IDS_FAIL_SATURATION = 249;
constexpr unsigned IDS_FAIL_HUE = 250;
constexpr unsigned IDS_FAIL_HSL = 251;
constexpr unsigned IDS_FAIL_SET_COLOR = 252;
constexpr unsigned IDS_FAIL_FLIP = 262;
constexpr unsigned IDS_FAIL_MIRROR = 263;
constexpr unsigned IDS_FAIL_ROTATE = 264;
constexpr unsigned IDS_FAIL_CROP = 265;
constexpr unsigned IDS_FAIL_PASTE = 266;
constexpr unsigned IDS_FAIL_COPY = 267;
constexpr unsigned IDS_FAIL_PASTE_NEW = 268;

constexpr unsigned IDS_APP_TITLE = 57344;
constexpr unsigned IDP_FAILED_TO_OPEN_DOC = 61697;
constexpr unsigned IDP_FAILED_TO_SAVE_DOC = 61698;
constexpr unsigned IDP_COMMAND_FAILURE = 61705;

// Texts the program and the framework show.
constexpr unsigned IDS_TOOLBAR = 136;
constexpr unsigned IDS_HISTOGRAM = 137;
constexpr unsigned IDS_COLORS = 138;
constexpr unsigned IDS_SPLIT_RED = 139;
constexpr unsigned IDS_SPLIT_GREEN = 140;
constexpr unsigned IDS_SPLIT_BLUE = 141;
constexpr unsigned IDS_UNDO_TEXT = 144;
constexpr unsigned IDS_REDO_TEXT = 145;
constexpr unsigned IDS_UNDO_PLAIN = 146;
constexpr unsigned IDS_REDO_PLAIN = 147;
constexpr unsigned IDS_TOOLS = 161;
constexpr unsigned IDS_GAMMA_CAPTION = 163;
constexpr unsigned IDS_GAMMA_LABEL = 164;
constexpr unsigned IDS_CONTRAST_CAPTION = 166;
constexpr unsigned IDS_CONTRAST_LABEL = 168;
constexpr unsigned IDS_NOISE_CAPTION = 181;
constexpr unsigned IDS_NOISE_LABEL = 182;
constexpr unsigned IDS_COLOR_COUNT = 194;
constexpr unsigned IDS_BITMAP_FILTER = 195;
// The picture forms beside BMP: the Open dialog's first type, what opening
// changed, what a save loses, the quality question, and why a file was not
// read.
constexpr unsigned IDS_ALL_PICTURES = 196;
constexpr unsigned IDS_OPEN_CHANGES = 197;
constexpr unsigned IDS_SAVE_LOSSES = 198;
constexpr unsigned IDS_QUALITY_CAPTION = 199;
constexpr unsigned IDS_QUALITY_LABEL = 200;
constexpr unsigned IDS_NOTE_FRAMES = 210;
constexpr unsigned IDS_NOTE_METADATA = 211;
constexpr unsigned IDS_NOTE_PROFILE = 212;
constexpr unsigned IDS_NOTE_ORIENTATION = 213;
constexpr unsigned IDS_NOTE_DEPTH = 214;
constexpr unsigned IDS_NOTE_CMYK = 215;
constexpr unsigned IDS_NOTE_ALPHA = 216;
constexpr unsigned IDS_NOTE_NONE = 217;
constexpr unsigned IDS_REASON_TOO_LARGE = 220;
constexpr unsigned IDS_REASON_NO_MEMORY = 221;
constexpr unsigned IDS_REASON_BOMB = 222;
constexpr unsigned IDS_REASON_TRUNCATED = 223;
constexpr unsigned IDS_REASON_LIBRARY = 224;
constexpr unsigned IDS_REASON_UNSUPPORTED = 225;
constexpr unsigned IDS_REASON_NO_PICTURE = 226;
constexpr unsigned IDS_REASON_NOT_WRITTEN = 227;
// The captions and labels of the colour adjustments' dialogs.
constexpr unsigned IDS_BRIGHTNESS_CAPTION = 235;
constexpr unsigned IDS_BRIGHTNESS_LABEL = 236;
constexpr unsigned IDS_RED_CAPTION = 237;
constexpr unsigned IDS_RED_LABEL = 238;
constexpr unsigned IDS_GREEN_CAPTION = 239;
constexpr unsigned IDS_GREEN_LABEL = 240;
constexpr unsigned IDS_BLUE_CAPTION = 241;
constexpr unsigned IDS_BLUE_LABEL = 242;
constexpr unsigned IDS_SHADOW_CAPTION = 243;
constexpr unsigned IDS_SHADOW_LABEL = 244;
constexpr unsigned IDS_MIDTONE_CAPTION = 245;
constexpr unsigned IDS_MIDTONE_LABEL = 246;
constexpr unsigned IDS_HIGHLIGHT_CAPTION = 247;
constexpr unsigned IDS_HIGHLIGHT_LABEL = 248;
constexpr unsigned IDS_SATURATION_CAPTION = 253;
constexpr unsigned IDS_SATURATION_LABEL = 254;
constexpr unsigned IDS_HUE_CAPTION = 255;
constexpr unsigned IDS_HUE_LABEL = 256;
constexpr unsigned IDS_HSL_CAPTION = 257;
constexpr unsigned IDS_HSL_HUE_LABEL = 258;
constexpr unsigned IDS_HSL_SATURATION_LABEL = 259;
constexpr unsigned IDS_HSL_LUMINOSITY_LABEL = 260;
constexpr unsigned IDS_SET_COLOR_CAPTION = 261;
constexpr unsigned IDS_READY = 57345;
constexpr unsigned IDS_OPEN_TITLE = 61440;
constexpr unsigned IDS_SAVE_AS_TITLE = 61441;
constexpr unsigned IDS_ALL_FILES = 61442;
constexpr unsigned IDS_UNTITLED = 61443;
constexpr unsigned IDP_ASK_TO_SAVE = 61699;
constexpr unsigned IDP_FAILED_TO_CREATE_DOC = 61700;
constexpr unsigned IDP_UNREGISTER_DONE = 61707;
constexpr unsigned IDP_UNREGISTER_FAILED = 61708;
constexpr unsigned IDP_PARSE_INT = 61712;
constexpr unsigned IDP_PARSE_REAL = 61713;
constexpr unsigned IDP_PARSE_INT_RANGE = 61714;
constexpr unsigned IDP_PARSE_REAL_RANGE = 61715;
constexpr unsigned IDS_REPLACE_EXISTING = 62010;
constexpr unsigned IDS_FOLDER_MISSING = 62011;
constexpr unsigned IDS_PRINT_TO_PDF = 62012;
constexpr unsigned IDS_MORE_WINDOWS = 62013;

// Why a save was refused before any file was touched (the file's name is %1).
constexpr unsigned IDS_SAVE_NO_EXTENSION = 62020;
constexpr unsigned IDS_SAVE_OTHER_EXTENSION = 62021;    // %2: the extension
constexpr unsigned IDS_SAVE_LINK_TO_OTHER_KIND = 62022; // %2: the file the link leads to
constexpr unsigned IDS_SAVE_UNWRITABLE_PICTURE = 62023;
// The same for saves of every picture form.
constexpr unsigned IDS_SAVE_NO_PICTURE_EXTENSION = 62024;
constexpr unsigned IDS_SAVE_OTHER_PICTURE_EXTENSION = 62025; // %2: the extension
constexpr unsigned IDS_SAVE_LINK_TO_NON_PICTURE = 62026;     // %2: the file the link leads to
constexpr unsigned IDS_SAVE_FORM_NOT_WRITTEN = 62027;        // %2: the form's name
constexpr unsigned IDS_SAVE_NOT_ENCODED = 62028;             // %2: the encoder's reason
