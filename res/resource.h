// Resource numbers shared by the program, its resource script and its tests.
#pragma once

#define IDI_MAIN                128

#define IDD_UNINSTALL           102
#define IDD_DELETEFILE          129
#define IDD_PROGRESS            131

#define IDC_CONTINUE            1000
#define IDC_FILENAME            1001
#define IDC_STATUS              1003
#define IDC_ITEM                1004
#define IDC_PROGRESS_BAR        1005

#define IDS_BAD_SETTINGS        107
#define IDS_CONFIRM             108
// The comments in ExitCodes.h cite this message and several others by number (109, 110, 107), so a
// changed value here has to be carried over there.
#define IDS_SUCCESS             109
#define IDS_FAILURE             110
#define IDS_TITLE_TRIAL         111
#define IDS_TITLE               112
#define IDS_REMOVING_GROUP      113
#define IDS_NO_DDE              114
#define IDS_PRODUCT_WORD        115
#define IDS_STARTUP             116
#define IDS_UPDATING_REGISTRY   117
#define IDS_UPDATING_SHARED     118
#define IDS_REMOVING_DIRS       119
#define IDS_REMOVING_UNINSTALL  120
#define IDS_BAD_DIRECTORY       121
#define IDS_FILE_IN_USE         122
#define IDS_DIRECTORY_FAILED    123
#define IDS_NO_DIRECTORY        125
#define IDS_LOG_IN_TREE         200
#define IDS_LOG_FAILED          201
#define IDS_ALREADY_RUNNING     202
#define IDS_NOT_AN_INSTALLATION 203
// Added below the final message after a blank line, not shown on its own; its one argument is the
// log's path.
#define IDS_LOG_INCOMPLETE      205
#define IDS_SHUTDOWN_REASON     204
#define IDS_USAGE_SWITCHES      210
#define IDS_USAGE_EXIT_CODES    211
#define IDS_REBOOT_NEEDED       230
// Filled with five integers (files, directories, keys, values, Program Manager items) and then the
// log's path as text. The placeholders must keep that order and those types.
#define IDS_PREVIEW_SUMMARY     231
// Running programs found before the removal.
#define IDS_PROGRAMS_RUNNING    240
#define IDS_SELF_MOVE_FAILED    241
#define IDS_UNINSTALLER_MOVED   242
#define IDS_CHECKING_PROGRAMS   243
// The backup of a removal (/BACKUP).
#define IDS_BACKUP_IN_TREE      250
#define IDS_BACKUP_NOT_EMPTY    251
// Takes a text and an integer Windows error code. The text is the folder or, when the switch was
// too long to use, a note saying so.
#define IDS_BACKUP_UNUSABLE     252
// Takes the name of the call that failed, the path and the error code, in that order.
#define IDS_BACKUP_FAILED       253
// Takes three texts: the folder, the bytes needed and the bytes free. Both counts arrive already
// formatted, so an integer placeholder would misread them.
#define IDS_BACKUP_NO_SPACE     254
#define IDS_BACKUP_SAVED        255
// Putting a backup back (/RESTORE).
#define IDS_RESTORE_REFUSED      260
#define IDS_RESTORE_NO_MANIFEST  261
#define IDS_RESTORE_CUT          262
#define IDS_RESTORE_EDITED       263
#define IDS_RESTORE_BAD_LINE     264
#define IDS_RESTORE_FILE_CHANGED 265
#define IDS_RESTORE_FOREIGN      266
#define IDS_RESTORE_OUTSIDE      267
#define IDS_RESTORE_REGISTRY_BAD 268
#define IDS_RESTORE_LINE_MISSING 269
#define IDS_RESTORE_CONFIRM      270
#define IDS_RESTORE_DONE         271
#define IDS_RESTORE_KEPT         272
#define IDS_RESTORE_INCOMPLETE   273
#define IDS_RESTORE_PREVIEW      274
#define IDS_RESTORE_NOT_A_TREE   275
#define IDS_APP_TITLE           57344
