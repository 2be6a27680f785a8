// String-table ids that the image core and the command line use by name.
#pragma once

constexpr unsigned IDS_UNDO_GREYSCALE = 1005;
constexpr unsigned IDS_UNDO_NEGATE = 1006;
constexpr unsigned IDS_UNDO_FILTER = 1010;
constexpr unsigned IDS_UNDO_GAMMA = 1011;
constexpr unsigned IDS_UNDO_CONTRAST = 1012;
constexpr unsigned IDS_UNDO_NOISE = 1017;
constexpr unsigned IDS_UNDO_CONVERT24 = 1021;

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

constexpr unsigned IDS_APP_TITLE = 57344;
constexpr unsigned IDP_FAILED_TO_OPEN_DOC = 61697;
constexpr unsigned IDP_FAILED_TO_SAVE_DOC = 61698;
constexpr unsigned IDP_COMMAND_FAILURE = 61705;
