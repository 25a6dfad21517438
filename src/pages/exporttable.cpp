// SPDX-License-Identifier: GPL-3.0-or-later
#include "exporttable.h"

#include "text/uitext.h"
#include "prompt/userprompt.h"
#include "xlsx/tablexlsx.h"
#include "xlsx/workbookerror.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QStorageInfo>

#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Saves page data in a fixed sequence: check that there is something to save, ask for a path,
// write, then report on the status label or in a warning box. exportTable() wraps a table builder
// as a write function and passes it to exportFile(), which runs the steps. For a failed write,
// writeFailureReason() combines the state of the path with the last workbook error to pick a
// Cause, and turns that into a sentence for the user. The last workbook error is shared state, so
// it has to be cleared before the write and read right after it.
enum class Cause { None, FolderOfThatName, NoFolder, FileInFolderPlace, ReadOnly, NoPermission, DiskFull };

// What the system's text says, told apart by the text Qt makes of each
// error number: Qt reports file errors only as text.
Cause causeOf(const QString &systemText)
{
    if (systemText.isEmpty())
        return Cause::None;
    struct Known
    {
        int code;
        Cause cause;
    };
#ifdef Q_OS_WIN
    // Neither FolderOfThatName nor FileInFolderPlace has an entry here; on Windows these two come
    // from the path checks in writeFailureReason().
    static const Known known[] = {
        { ERROR_DISK_FULL, Cause::DiskFull },           { ERROR_HANDLE_DISK_FULL, Cause::DiskFull },
        { ERROR_WRITE_PROTECT, Cause::ReadOnly },       { ERROR_ACCESS_DENIED, Cause::NoPermission },
        { ERROR_PATH_NOT_FOUND, Cause::NoFolder },
    };
#else
    // A file about to be created need not exist yet, so ENOENT is taken to mean that its folder is
    // missing.
    static const Known known[] = {
        { ENOSPC, Cause::DiskFull },     { EDQUOT, Cause::DiskFull },     { EROFS, Cause::ReadOnly },
        { EACCES, Cause::NoPermission }, { EPERM, Cause::NoPermission },  { EISDIR, Cause::FolderOfThatName },
        { ENOENT, Cause::NoFolder },     { ENOTDIR, Cause::FileInFolderPlace },
    };
#endif
    // The whole text must match. A text with a file name or other words added matches no entry and
    // ends as None, and writeFailureReason() then shows it unchanged.
    for (const Known &k : known) {
        if (systemText == qt_error_string(k.code))
            return k.cause;
    }
    return Cause::None;
}

} // namespace

bool exportTable(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts,
                 const std::function<ExportTable()> &build)
{
    // The time stamp is taken before the dialog opens, so the proposed name carries the moment of
    // the click and not that of the write. Capturing build by reference is enough because
    // exportFile() calls the writer before it returns.
    return exportFile(parent, status, hasData, texts, uiText(texts.nameFormat).arg(exportStamp()),
                      [&build](const QString &path) {
                          const ExportTable table = build();
                          return writeTableXlsx(path, table.headers, table.widths, table.rows);
                      });
}

// False covers three outcomes: no data, a cancelled dialog and a failed write. The first and last
// have already shown a box, so callers need not report them again; the status label changes only
// on success.
bool exportFile(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts, const QString &proposed,
                const std::function<bool(const QString &path)> &write, const QString &done)
{
    if (!hasData) {
        UserPrompt::information(parent, uiText("提示"), uiText(texts.empty));
        return false;
    }
    const QString path =
        UserPrompt::saveFileName(parent, uiText(texts.caption), proposed,
                                 uiText(texts.filter ? texts.filter : "Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return false;
    // Without this, a write that fails without setting an error would be explained by the text of
    // an earlier export.
    setLastWorkbookError(QString());
    if (!write(path)) {
        UserPrompt::warning(parent, uiText("导出失败"),
                            withWriteFailureReason(uiText(texts.failFormat).arg(path), path, lastWorkbookError()));
        return false;
    }
    status->setText((done.isEmpty() ? uiText("已导出: %1") : done).arg(path));
    return true;
}

QString exportStamp()
{
    // Year first and 24-hour time make the names sort by age; there is no colon, which Windows
    // file names do not allow.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QString writeFailureReason(const QString &path, const QString &systemText)
{
    // The path first: it says more than "Permission denied" does when a
    // folder stands where the file should go.
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    Cause cause = Cause::None;
    // The system's text counts only if the path itself shows no obstacle. For /data/out.xlsx with
    // /data being a plain file, the second test gives FileInFolderPlace and causeOf() is not
    // called.
    if (target.isDir())
        cause = Cause::FolderOfThatName;
    else if (folder.exists() && !folder.isDir())
        cause = Cause::FileInFolderPlace;
    else if (!folder.exists())
        cause = Cause::NoFolder;
    else
        cause = causeOf(systemText);
    // NoPermission can come only from causeOf(), so the folder is known to exist here and its
    // volume can be asked. On a read-only volume, advice about folder permissions would mislead
    // the user.
    if (cause == Cause::NoPermission && QStorageInfo(folder.absoluteFilePath()).isReadOnly())
        cause = Cause::ReadOnly;
    switch (cause) {
    case Cause::FolderOfThatName:
        return uiText("已有同名的文件夹");
    case Cause::NoFolder:
        return uiText("文件夹不存在");
    case Cause::FileInFolderPlace:
        return uiText("文件夹的位置上是一个同名文件");
    case Cause::ReadOnly:
        return uiText("磁盘为只读");
    case Cause::NoPermission:
        return uiText("没有写入这个文件夹的权限");
    case Cause::DiskFull:
        return uiText("磁盘空间已满");
    case Cause::None:
        break;
    }
    // May be empty, which withWriteFailureReason() takes as the sign to add no reason line.
    return systemText;
}

QString withWriteFailureReason(const QString &text, const QString &path, const QString &systemText)
{
    const QString reason = writeFailureReason(path, systemText);
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + uiText("原因: %1").arg(reason);
}
