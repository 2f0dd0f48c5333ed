#pragma once
// Resource identifiers of the sample uninstaller.

#define IDS_UNINSTALLER_CAPTION 1
#define IDS_BAD_ARGUMENTS       2
#define IDS_NOT_REGISTERED      3
#define IDS_CONFIRM             4
#define IDS_CANNOT_PREPARE      5
#define IDS_DID_NOT_FINISH      6
#define IDS_REMOVED             7
#define IDS_KEPT_FOLDERS        8
#define IDS_AT_RESTART          9
#define IDS_NOT_REMOVED         10
#define IDS_KEPT_LINKS          11
#define IDS_ALREADY_RUNNING     12
#define IDS_LOG_FAILED          13
#define IDS_PASSIVE_AS_QUIET    14
#define IDS_LOG_LOCATION        15
#define IDS_CANNOT_PREPARE_CAUSE 16
#define IDS_PREPARE_STEP_FOLDER  17
#define IDS_PREPARE_STEP_COPY    18
#define IDS_PREPARE_STEP_START   19
#define IDS_CLOSE_SWITCHES       20
