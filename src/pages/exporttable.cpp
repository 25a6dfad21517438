#include "exporttable.h"

#include "app/uitext.h"
#include "app/userprompt.h"
#include "xlsx/tablexlsx.h"

#include <QDateTime>
#include <QLabel>

bool exportTable(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts,
                 const std::function<ExportTable()> &build)
{
    const QString path = exportFile(parent, hasData, texts, [&build](const QString &chosen) {
        const ExportTable table = build();
        return writeTableXlsx(chosen, table.headers, table.widths, table.rows);
    });
    if (path.isEmpty())
        return false;
    status->setText(uiText("已导出: %1").arg(path));
    return true;
}

QString exportFile(QWidget *parent, bool hasData, const ExportTexts &texts,
                   const std::function<bool(const QString &path)> &write)
{
    if (!hasData) {
        UserPrompt::information(parent, uiText("提示"), uiText(texts.empty));
        return QString();
    }
    const QString proposed =
        uiText(texts.nameFormat).arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path =
        UserPrompt::saveFileName(parent, uiText(texts.caption), proposed, uiText("Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return QString();
    if (!write(path)) {
        UserPrompt::warning(parent, uiText("导出失败"), uiText(texts.failFormat).arg(path));
        return QString();
    }
    return path;
}
