#pragma once
// Resource and control identifiers, shared by the resource script and the program.

// String table
#define IDS_CANNOT_INSTALL    104
#define IDS_CLOSE             105
#define IDS_WELCOME_TITLE     107
#define IDS_WELCOME_TEXT      108
#define IDS_LICENSE_TITLE     109
#define IDS_LICENSE_PROMPT    110
#define IDS_CONFIRM_TITLE     111
#define IDS_CONFIRM_TEXT      112
#define IDS_INSTALLING_TITLE  113
#define IDS_INSTALLING_TEXT   114
#define IDS_COMPLETE_TITLE    115
#define IDS_COMPLETE_TEXT     116
#define IDS_FAILED_TITLE      117
#define IDS_FAILED_TEXT       118
#define IDS_PRODUCT_NAME      120

// Texts beyond the wizard's own, from 200 on
#define IDS_USAGE             200
#define IDS_ALREADY_RUNNING   201
#define IDS_LOG_FAILED        202
#define IDS_INSTALL_MUST_WAIT 203
#define IDS_USAGE_PROGRAMS    205
#define IDS_PROGRAMS_RUNNING  206
#define IDS_USAGE_RESTART     207
#define IDS_PAYLOAD_DAMAGED   210
#define IDS_TEMP_FOLDER_UNUSABLE 220
#define IDS_REFUSED_ARGUMENT  230
#define IDS_FAILED_LINK       240
#define IDS_FAILED_CAUSE      241
#define IDS_FAILED_CAUSE_NO_TEXT 242
#define IDS_LOG_LOCATION      243
#define IDS_COMPLETE_AT_RESTART 250

// Dialog, icon, bitmap
#define IDD_WIZARD            101
#define IDI_APP               102
#define IDB_LOGO              119

// Controls of IDD_WIZARD (IDCANCEL is the platform's 2)
#define IDC_TITLE             1001
#define IDC_MESSAGE           1002
#define IDC_BACK              1003
#define IDC_NEXT              1004
#define IDC_LICENSE_TEXT      1005
#define IDC_DISAGREE          1006
#define IDC_AGREE             1007
#define IDC_LICENSE_PROMPT    1008
