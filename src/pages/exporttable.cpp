#include "exporttable.h"

#include "app/uitext.h"
#include "app/userprompt.h"
#include "xlsx/tablexlsx.h"

#include <QDateTime>
#include <QLabel>

bool exportTable(QWidget *parent, QLabel *status, bool hasData, const ExportTexts &texts,
                 const std::function<ExportTable()> &build)
{
    if (!hasData) {
        UserPrompt::information(parent, uiText("提示"), uiText(texts.empty));
        return false;
    }
    const QString proposed =
        uiText(texts.nameFormat).arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path =
        UserPrompt::saveFileName(parent, uiText(texts.caption), proposed, uiText("Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return false;
    const ExportTable table = build();
    if (!writeTableXlsx(path, table.headers, table.widths, table.rows)) {
        UserPrompt::warning(parent, uiText("导出失败"), uiText(texts.failFormat).arg(path));
        return false;
    }
    status->setText(uiText("已导出: %1").arg(path));
    return true;
}
