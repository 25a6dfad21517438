// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivecommand.h"

#include "app/commandline.h"
#include "text/uitext.h"
#include "archive/archive.h"
#include "archive/archivestore.h"

#include <QSaveFile>
#include <QTextStream>

namespace {

const QString ListOption = QStringLiteral("--archive-list");
const QString ExportOption = QStringLiteral("--archive-export");

// A field of a listing line: a tab or line break inside it would split it.
QString field(const QString &text)
{
    QString f = text;
    for (QChar &c : f) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return f;
}

int list(ArchiveStore &store, QTextStream &out, QTextStream &err)
{
    const std::optional<QVector<ArchiveEntry>> entries = store.list();
    if (!entries) {
        err << store.error() << '\n';
        return 1;
    }
    for (const ArchiveEntry &e : *entries) {
        out << e.id << '\t' << e.created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t' << field(e.model)
            << '\t' << field(e.serial) << '\t' << field(e.performanceClass) << '\t' << field(e.verdict) << '\n';
    }
    return 0;
}

int exportLatest(ArchiveStore &store, qint64 id, const QString &path, QTextStream &err)
{
    const std::optional<QVector<ArchiveFile>> files = store.files(id);
    if (!files) {
        err << store.error() << '\n';
        return 1;
    }
    if (files->isEmpty()) {
        const bool exists = store.load(id).has_value();
        err << (exists ? uiText("档案 #%1 没有已交付的报告文件").arg(id) : uiText("档案 #%1 不存在").arg(id)) << '\n';
        return 1;
    }
    const std::optional<ArchiveFile> file = store.file(files->last().id);
    if (!file) {
        err << store.error() << '\n';
        return 1;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file->data) != file->data.size() || !out.commit()) {
        err << uiText("写入失败: %1").arg(path) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

QString archiveOption(const QStringList &arguments)
{
    return optionValue(arguments, QStringLiteral("--archive"));
}

bool wantsArchiveCommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == ListOption || argument == ExportOption)
            return true;
    }
    return false;
}

int runArchiveCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
    const int exportAt = arguments.indexOf(ExportOption);
    qint64 id = 0;
    QString path;
    if (exportAt >= 0) {
        bool ok = false;
        id = arguments.value(exportAt + 1).toLongLong(&ok);
        path = arguments.value(exportAt + 2);
        if (!ok || id <= 0 || path.isEmpty()) {
            err << uiText("用法: kv7300 --archive-export 档案号 文件路径 [--archive 档案位置]") << '\n';
            return 2;
        }
    }
    if (arguments.indexOf(QStringLiteral("--archive")) == arguments.size() - 1) {
        err << uiText("--archive 后面缺少档案位置 (local 或 postgresql://用户@主机:端口/数据库)") << '\n';
        return 2;
    }
    // Named on the command line, the location serves this command only.
    const ArchiveLocation location = Archive::configured(archiveOption(arguments));
    if (!location.isValid()) {
        err << location.error() << '\n';
        return 2;
    }
    ArchiveStore store(location);
    if (!store.open()) {
        err << store.error() << '\n';
        return 1;
    }
    return exportAt >= 0 ? exportLatest(store, id, path, err) : list(store, out, err);
}
