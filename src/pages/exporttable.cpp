#include "exporttable.h"

#include "app/uitext.h"
#include "app/userprompt.h"
#include "xlsx/tablexlsx.h"

#include <QDateTime>
#include <QLabel>

bool exportTable(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts,
                 const std::function<ExportTable()> &build)
{
    return exportFile(parent, status, hasData, texts, uiText(texts.nameFormat).arg(exportStamp()),
                      [&build](const QString &path) {
                          const ExportTable table = build();
                          return writeTableXlsx(path, table.headers, table.widths, table.rows);
                      });
}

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
    if (!write(path)) {
        UserPrompt::warning(parent, uiText("导出失败"), uiText(texts.failFormat).arg(path));
        return false;
    }
    status->setText((done.isEmpty() ? uiText("已导出: %1") : done).arg(path));
    return true;
}

QString exportStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}
