/*
 * Builds a test window on the shell's custom form: the constructor sets four columns, the grid's
 * Tag, the root buttons and the form's Tag, and RefreshData rebuilds the grid from the lines
 * vector, which starts as sampleLines(). In grouped mode, each run of adjacent lines with the same
 * sector gets one group row. Each refresh is counted in refreshes, so tests can check how often
 * the form reloaded.
 */
#pragma once

// Table windows made for the tests of the shell: a grid window over a small
// list of rows, plain or grouped by sector.

#include "workstation/shell/kwCustomForm.h"
#include "workstation/shell/tree_grid.h"

#include <QString>

#include <vector>

namespace shelltest {

struct Line {
    QString sector;
    QString code;
    double price;
    double volume;
    QString date;
};

// The first two lines share a sector and are adjacent, so grouped mode shows two group rows over
// three data rows.
inline std::vector<Line> sampleLines()
{
    return {{"Валюта ЕТС", "USD", 32.89, 1006700, "03.02.2024"},
            {"Валюта ЕТС", "EUR", 34.233, 1000030, "01.02.2024"},
            {"Фондовый", "GAZP", 150.5, 900, "02.01.2025"}};
}

class TTestTable : public workstation::TkwCustomForm {
public:
    // grouped: row styles (grid Tag 0) with group rows by sector.
    TTestTable(const QString &name, workstation::UserSettings *store, bool grouped = false, int formTag = 0)
        : TkwCustomForm(name, store)
    {
        using workstation::GridColumn;
        using workstation::SortKind;
        SetColumns({{QStringLiteral("Код"), 90, Qt::AlignLeft, SortKind::Text, {}},
                    {QStringLiteral("Цена"), 80, Qt::AlignRight, SortKind::Number, {}},
                    {QStringLiteral("Объем"), 100, Qt::AlignRight, SortKind::Number, {}},
                    {QStringLiteral("Дата"), 70, Qt::AlignHCenter, SortKind::Date, {}}});
        ElTree->Tag = grouped ? 0 : 1;
        ElTree->SetShowRootButtons(grouped);
        Tag = formTag;
        setWindowTitle(name);
        resize(400, 200);
    }

    // Tests may replace these lines before a refresh, because RefreshData reads them anew each
    // time.
    std::vector<Line> lines = sampleLines();
    int refreshes = 0;

    void RefreshData() override
    {
        ++refreshes;
        Rows->BeginUpdate();
        Rows->Clear();
        workstation::GridRow *group = nullptr;
        QString sector;
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line &l = lines[i];
            // A group opens only when the sector differs from the previous line's, so lines of one
            // sector that are not adjacent get separate groups.
            if (Grouped() && (!group || sector != l.sector)) {
                group = AddItem(nullptr, l.sector, true, -1);
                sector = l.sector;
            }
            // The index i ties the row back to its line; group rows pass -1 instead.
            workstation::GridRow *r = AddItem(group, l.code, Grouped(), int(i));
            Rows->SetText(r, 1, PriceText(l.price, 4));
            Rows->SetText(r, 2, VolumeText(l.volume));
            Rows->SetText(r, 3, l.date);
        }
        Rows->EndUpdate();
    }
};

} // namespace shelltest
