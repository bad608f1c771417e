#pragma once

#include <QMetaType>
#include <QUuid>

// What a task is for: the add-on, its mapping (the add-on's folder for one simulator)
// and the kind of request. The tasks own the record they are given.
struct CommandInfo {
    QUuid addonGuid;
    QUuid mappingGuid;
    int command = 0;  // ECommandType
};

// The kinds of request; update, backup and restore become queued tasks, the others
// are mapping edits done at once.
enum ECommandType {
    COMMAND_UPDATE = 0,
    COMMAND_BACKUP = 1,
    COMMAND_RESTORE = 2,
    COMMAND_CHANGE_FOLDER = 3,
    COMMAND_REMOVE = 4,
};

// How a backup is brought back: into the mapping's folder, or unpacked for viewing.
enum ERestoreMode {
    RESTORE_INTO_FOLDER = 1,
    RESTORE_VIEW = 2,
};

// Error codes the tasks report; archive failures carry the ZIP layer's own codes, always
// through CStagedInstall::taskCode, which keeps them clear of the codes below.
enum ETaskErrorCode {
    TASK_ERROR_BACKUP_NOT_CREATED = 7,
    TASK_ERROR_CANCELED = 8,
    TASK_ERROR_NO_SIMULATOR = 9,
    TASK_ERROR_NO_MAPPED_FILE = 10,
    TASK_ERROR_NOT_INSTALLED = 11,
    TASK_ERROR_DOWNLOAD_URL = 12,
    TASK_ERROR_NO_CONNECTION = 16,
    // Above the ZIP layer's codes (0 to 15) and the codes above.
    TASK_ERROR_NO_SESSION = 18,        // no session user: archives could not be encrypted for anyone
    TASK_ERROR_NO_DATA = 19,           // the package (or archive) holds nothing for the mapping's simulator
    TASK_ERROR_PACKAGE_REFUSED = 20,   // declared sizes beyond reason, or beyond the disk's free space
    TASK_ERROR_INVALID_FILELIST = 21,  // the file mapping of a package or archive cannot be read
    TASK_ERROR_FOLDER_BUSY = 22,       // another installation holds the add-on folder, or left it unfinished
};

Q_DECLARE_METATYPE(CommandInfo)
