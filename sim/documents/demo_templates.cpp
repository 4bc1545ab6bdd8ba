// The demo templates of the report catalogue (the XML of docs/report-templates.md).
#include "sim/documents/document_statements.h"

namespace sim {

namespace {

// Lists one participant's turnover rows for a trade date and a mode. The mode combo offers T or A
// and starts at 'T'. Text defaults keep their SQL-style quotes inside the element. Bracketed names
// in the bands, such as [TradeDate] and [MaklerName], are filled from variables of the same name.
// The dataset attribute names the query that feeds the detail band. The four columns tile the
// 190-wide page: 0+30=30, 30+80=110, 110+30=140, 140+50=190. The summary total sits at x=140,
// width 50, exactly under the amount column.
const char *const kDealsDay = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.2.0.7" changed="2026-12-01T10:15:30" title="Сделки участника за день" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="ModeID" type="text">'T'</variable>
  <variable name="LimModeID" type="text">''</variable>
  <variable name="FinstrID" type="integer">0</variable>
  <variable name="MaklerName" type="text">''</variable>
  <dialog name="DialogPage1" width="520" height="60">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
    <label name="Label2" caption="Режим:" x="240" y="8" width="60"/>
    <combo name="ModeBox" variable="ModeID" items="T;A" x="300" y="6" width="80"/>
  </dialog>
  <query name="Query">select trade_date, issue_code, issue_name, mode_id, qty, amount from doc_turnover
where trade_date = :TradeDate and part_id = :PartID and mode_id = :ModeID order by issue_code</query>
  <band kind="title" name="ReportTitle1" height="14">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true" align="center">Сделки участника за [TradeDate]</text>
    <text name="Memo2" x="0" y="8" width="190" height="5" align="center">Режим [ModeID]  [MaklerName]</text>
  </band>
  <band kind="columnheader" name="Header1" height="6">
    <text name="H1" x="0" y="0" width="30" bold="true">Код</text>
    <text name="H2" x="30" y="0" width="80" bold="true">Инструмент</text>
    <text name="H3" x="110" y="0" width="30" bold="true" align="right">Кол-во</text>
    <text name="H4" x="140" y="0" width="50" bold="true" align="right">Сумма</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="issue_code" x="0" y="0" width="30"/>
    <field name="F2" column="issue_name" x="30" y="0" width="80"/>
    <field name="F3" column="qty" x="110" y="0" width="30" align="right"/>
    <field name="F4" column="amount" x="140" y="0" width="50" align="right" format="#,##0.00"/>
  </band>
  <band kind="summary" name="Footer1" height="6">
    <text name="S0" x="0" y="0" width="110" bold="true">Итого</text>
    <sum name="S1" column="amount" x="140" y="0" width="50" bold="true" align="right" format="#,##0.00"/>
  </band>
</report>
)XML";

// The same report asking its mode on a second dialog page.
const char *const kTwoPages = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.2" changed="2026-12-14T09:00:00" title="Сделки участника по режиму" dataset="Query">
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="ModeID" type="text">'T'</variable>
  <dialog name="DialogPage1" width="400" height="40">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
  </dialog>
  <dialog name="DialogPage2" width="300" height="40">
    <label name="Label2" caption="Режим:" x="8" y="8" width="60"/>
    <combo name="ModeBox" variable="ModeID" items="T;A" x="80" y="6" width="80"/>
  </dialog>
  <query name="Query">select trade_date, issue_code, issue_name, mode_id, qty, amount from doc_turnover
where trade_date = :TradeDate and part_id = :PartID and mode_id = :ModeID order by issue_code</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true">Сделки за [TradeDate], режим [ModeID]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="issue_code" x="0" y="0" width="30"/>
    <field name="F2" column="qty" x="30" y="0" width="30" align="right"/>
    <field name="F3" column="amount" x="60" y="0" width="50" align="right" format="#,##0.00"/>
  </band>
</report>
)XML";

// Shows the same doc_turnover rows across all modes, with no mode filter, for one participant and
// date. The title shows [PartID] and [TradeDate]. Unlike kDealsDay, the root carries no dataset
// attribute, yet the query is still named Query. The summary sum is placed at x=70, width 50,
// which matches F3, so the total lines up under the amounts. The Итого label spans 0..40, the
// width of the code column.
const char *const kTurnoverParts = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.3" changed="2026-12-14T09:00:00" title="Обороты участника">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <dialog name="DialogPage1" width="400" height="40">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
  </dialog>
  <query name="Query">select part_id, issue_code, qty, amount from doc_turnover
where trade_date = :TradeDate and part_id = :PartID order by issue_code</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true">Обороты участника [PartID] за [TradeDate]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="issue_code" x="0" y="0" width="40"/>
    <field name="F2" column="qty" x="40" y="0" width="30" align="right"/>
    <field name="F3" column="amount" x="70" y="0" width="50" align="right" format="#,##0.00"/>
  </band>
  <band kind="summary" name="Footer1" height="6">
    <text name="S0" x="0" y="0" width="40" bold="true">Итого</text>
    <sum name="S1" column="amount" x="70" y="0" width="50" bold="true" align="right" format="#,##0.00"/>
  </band>
</report>
)XML";

// Builds a report long enough to run over several pages. The Rows edit feeds :Rows and defaults to
// 500. The comparison is written &lt;= because a bare < would break the XML, so the database
// receives n <= :Rows. With the default, rows with n up to 500 are listed. A page header repeats
// on each page. The groupheader band starts a new group whenever grp changes, and the groupfooter
// sums amount within that group only. Its sum at x=110, width 40, matches F3.
const char *const kLongList = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="2.0.1.0" changed="2026-10-05T18:30:00" title="Длинный отчет">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="Rows" type="integer">500</variable>
  <dialog name="DialogPage1" width="400" height="40">
    <label name="Label1" caption="Строк:" x="8" y="8" width="60"/>
    <edit name="RowsEdit" variable="Rows" x="70" y="6" width="80"/>
  </dialog>
  <query name="Query">select n, grp, label, amount from doc_long_rows where n &lt;= :Rows</query>
  <band kind="pageheader" name="PageHeader1" height="6">
    <text name="P1" x="0" y="0" width="190" bold="true">Длинный отчет</text>
  </band>
  <band kind="groupheader" name="Group1" height="6" group="grp">
    <field name="G1" column="grp" x="0" y="0" width="40" bold="true"/>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="n" x="0" y="0" width="20" align="right"/>
    <field name="F2" column="label" x="25" y="0" width="80"/>
    <field name="F3" column="amount" x="110" y="0" width="40" align="right" format="#,##0.00"/>
  </band>
  <band kind="groupfooter" name="GroupFooter1" height="6">
    <sum name="GS" column="amount" x="110" y="0" width="40" bold="true" align="right" format="#,##0.00"/>
  </band>
</report>
)XML";

// Runs a side statement before reading its dataset. The exec element names the MarkRun query,
// which inserts one doc_runs row from :ReportID and :UserID. The Query that follows then selects
// that trader's doc_runs rows by id, so each run adds one more line to what it shows. The dialog
// page holds only a label, so the user enters no values. This is the only entry that demoTemplates
// flags true.
const char *const kSessionNote = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-10T12:00:00.250" title="Справка о сессии">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <dialog name="DialogPage1" width="400" height="30">
    <label name="Label1" caption="Справка о торговой сессии" x="8" y="8" width="300"/>
  </dialog>
  <query name="MarkRun">insert into doc_runs (report_id, trader_id) values (:ReportID, :UserID)</query>
  <exec query="MarkRun"/>
  <query name="Query">select report_id, trader_id from doc_runs where trader_id = :UserID order by id</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" bold="true">Справка о сессии</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="report_id" x="0" y="0" width="30"/>
  </band>
</report>
)XML";

// Carries a block of fixed text variables with quoted defaults: organisation codes and names,
// executor details, ISIN_NUM and CUR_CODE. One default holds inner double quotes and an &amp;
// escape, which the XML parser turns back into a plain ampersand. Only TradeDate and ISIN_NUM can
// be edited on the dialog. The query reads 26 columns of doc_xml_trd for one instrument, date and
// participant, ordered by rec_id, but the detail band shows only three of them: part_code,
// part_name and quant.
const char *const kKaznaTrd = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-02T09:00:00" title="Отобранные заявки" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="DORNINFOID" type="text">'TARVO01'</variable>
  <variable name="DORNID" type="text">'Биржа  "ТАРВО" &amp; Ко'</variable>
  <variable name="FKRFINFOID" type="text">'01100'</variable>
  <variable name="FKRFNAMEID" type="text">'Федеральное  казначейство'</variable>
  <variable name="EXECUTORPHONE" type="text">'(495) 000-00-00'</variable>
  <variable name="EXECUTORNAME" type="text">'Петров П. П.'</variable>
  <variable name="ISIN_NUM" type="text">'RU000A0JX0J2'</variable>
  <variable name="CUR_CODE" type="text">'RUB'</variable>
  <dialog name="DialogPage1" width="520" height="60">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
    <label name="Label2" caption="Инструмент:" x="240" y="8" width="80"/>
    <edit name="IsinEdit" variable="ISIN_NUM" x="320" y="6" width="120"/>
  </dialog>
  <query name="Query">select finstr, part_id, trade_date, sector, firm_code, part_name, part_code, reg_time, sel_time, deal_num, price, yield, quant, volume, exec_date, term, acceptor_name, acceptor, offerer_name, offerer, note, repaym_date, rec_id, deal_type, interest, currency
from doc_xml_trd where trade_date = :TradeDate and finstr = :ISIN_NUM and part_id = :PartID order by rec_id</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true">Отобранные заявки за [TradeDate]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="part_code" x="0" y="0" width="30"/>
    <field name="F2" column="part_name" x="30" y="0" width="100"/>
    <field name="F3" column="quant" x="130" y="0" width="30" align="right"/>
  </band>
</report>
)XML";

// Shares kKaznaTrd's variables and dialog but has a different ISIN_NUM default. It reads 22
// columns of doc_xml_ord, which carry order columns such as last_time, side, account, client_code
// and status in place of the deal columns. The rows are still ordered by rec_id even though rec_id
// is not selected, which SQL allows. The detail band is the same three columns as in kKaznaTrd.
const char *const kKaznaOrd = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-02T09:00:00" title="Заявки" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="DORNINFOID" type="text">'TARVO01'</variable>
  <variable name="DORNID" type="text">'Биржа  "ТАРВО" &amp; Ко'</variable>
  <variable name="FKRFINFOID" type="text">'01100'</variable>
  <variable name="FKRFNAMEID" type="text">'Федеральное  казначейство'</variable>
  <variable name="EXECUTORPHONE" type="text">'(495) 000-00-00'</variable>
  <variable name="EXECUTORNAME" type="text">'Петров П. П.'</variable>
  <variable name="ISIN_NUM" type="text">'SU26218RMFS6'</variable>
  <variable name="CUR_CODE" type="text">'RUB'</variable>
  <dialog name="DialogPage1" width="520" height="60">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
    <label name="Label2" caption="Инструмент:" x="240" y="8" width="80"/>
    <edit name="IsinEdit" variable="ISIN_NUM" x="320" y="6" width="120"/>
  </dialog>
  <query name="Query">select finstr, part_id, trade_date, sector, firm_code, part_name, part_code, last_time, reg_time, price, yield, quant, volume, term, side, account, client_code, note, exec_date, repaym_date, status, currency
from doc_xml_ord where trade_date = :TradeDate and finstr = :ISIN_NUM and part_id = :PartID order by rec_id</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true">Заявки за [TradeDate]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="part_code" x="0" y="0" width="30"/>
    <field name="F2" column="part_name" x="30" y="0" width="100"/>
    <field name="F3" column="quant" x="130" y="0" width="30" align="right"/>
  </band>
</report>
)XML";

// Matches kKaznaTrd in its query, dialog and bands. It differs only in the FKRFINFOID and
// FKRFNAMEID defaults, and it declares no CUR_CODE variable. Any change to the shared doc_xml_trd
// column list has to be repeated in both templates.
const char *const kPfrTrd = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-02T09:00:00" title="Отобранные заявки" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="DORNINFOID" type="text">'TARVO01'</variable>
  <variable name="DORNID" type="text">'Биржа  "ТАРВО" &amp; Ко'</variable>
  <variable name="FKRFINFOID" type="text">'01200'</variable>
  <variable name="FKRFNAMEID" type="text">'Пенсионный  фонд'</variable>
  <variable name="EXECUTORPHONE" type="text">'(495) 000-00-00'</variable>
  <variable name="EXECUTORNAME" type="text">'Петров П. П.'</variable>
  <variable name="ISIN_NUM" type="text">'RU000A0JX0J2'</variable>
  <dialog name="DialogPage1" width="520" height="60">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
    <label name="Label2" caption="Инструмент:" x="240" y="8" width="80"/>
    <edit name="IsinEdit" variable="ISIN_NUM" x="320" y="6" width="120"/>
  </dialog>
  <query name="Query">select finstr, part_id, trade_date, sector, firm_code, part_name, part_code, reg_time, sel_time, deal_num, price, yield, quant, volume, exec_date, term, acceptor_name, acceptor, offerer_name, offerer, note, repaym_date, rec_id, deal_type, interest, currency
from doc_xml_trd where trade_date = :TradeDate and finstr = :ISIN_NUM and part_id = :PartID order by rec_id</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true">Отобранные заявки за [TradeDate]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="part_code" x="0" y="0" width="30"/>
    <field name="F2" column="part_name" x="30" y="0" width="100"/>
    <field name="F3" column="quant" x="130" y="0" width="30" align="right"/>
  </band>
</report>
)XML";

// Matches kKaznaOrd in its query, dialog and bands. Like kPfrTrd, it has other FKRFINFOID and
// FKRFNAMEID defaults and no CUR_CODE variable. It reads doc_xml_ord with the same 22 columns,
// ordered by rec_id.
const char *const kPfrOrd = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-02T09:00:00" title="Заявки" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="DORNINFOID" type="text">'TARVO01'</variable>
  <variable name="DORNID" type="text">'Биржа  "ТАРВО" &amp; Ко'</variable>
  <variable name="FKRFINFOID" type="text">'01200'</variable>
  <variable name="FKRFNAMEID" type="text">'Пенсионный  фонд'</variable>
  <variable name="EXECUTORPHONE" type="text">'(495) 000-00-00'</variable>
  <variable name="EXECUTORNAME" type="text">'Петров П. П.'</variable>
  <variable name="ISIN_NUM" type="text">'SU26218RMFS6'</variable>
  <dialog name="DialogPage1" width="520" height="60">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
    <label name="Label2" caption="Инструмент:" x="240" y="8" width="80"/>
    <edit name="IsinEdit" variable="ISIN_NUM" x="320" y="6" width="120"/>
  </dialog>
  <query name="Query">select finstr, part_id, trade_date, sector, firm_code, part_name, part_code, last_time, reg_time, price, yield, quant, volume, term, side, account, client_code, note, exec_date, repaym_date, status, currency
from doc_xml_ord where trade_date = :TradeDate and finstr = :ISIN_NUM and part_id = :PartID order by rec_id</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" size="12" bold="true">Заявки за [TradeDate]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="part_code" x="0" y="0" width="30"/>
    <field name="F2" column="part_name" x="30" y="0" width="100"/>
    <field name="F3" column="quant" x="130" y="0" width="30" align="right"/>
  </band>
</report>
)XML";

// The dialog binds two date editors to Date1 and Date2, each with a default. The query itself
// filters doc_xls_rows by :PartID alone and selects code, name, qty, amount and extra. The detail
// band prints only code and name. There is no title band. The text variables MarketName, FRow_Lab
// and SRow_Lab carry quoted defaults, and the MarketName default keeps its run of spaces inside
// the quotes.
const char *const kTurnoverXls = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.3" changed="2026-12-03T09:00:00" title="Обороты в Excel" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="PartID" type="integer">0</variable>
  <variable name="MarketName" type="text">'Фондовый   рынок ТАРВО'</variable>
  <variable name="Date1" type="date">2026-12-01</variable>
  <variable name="Date2" type="date">2026-12-13</variable>
  <variable name="FRow_Lab" type="text">'Обороты участника'</variable>
  <variable name="SRow_Lab" type="text">'13.12.2026'</variable>
  <dialog name="DialogPage1" width="400" height="40">
    <label name="Label1" caption="С:" x="8" y="8" width="30"/>
    <date name="DateEdit1" variable="Date1" x="40" y="6" width="120"/>
    <date name="DateEdit2" variable="Date2" x="170" y="6" width="120"/>
  </dialog>
  <query name="Query">select code, name, qty, amount, extra from doc_xls_rows where part_id = :PartID order by code</query>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="code" x="0" y="0" width="30"/>
    <field name="F2" column="name" x="30" y="0" width="80"/>
  </band>
</report>
)XML";

// Reads code, name, qty and msg from doc_xls_error for :PartID, the only bound parameter. The
// dialog page is a lone label, so it asks the user for nothing. The detail band prints just the
// code column. MarketName, Date1 and Date2 are declared with defaults, but none of them appears in
// the query.
const char *const kXlsError = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-03T09:00:00" title="Отчет с ошибкой" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="PartID" type="integer">0</variable>
  <variable name="MarketName" type="text">'Рынок'</variable>
  <variable name="Date1" type="date">2026-12-01</variable>
  <variable name="Date2" type="date">2026-12-13</variable>
  <dialog name="DialogPage1" width="400" height="30">
    <label name="Label1" caption="Отчет с ошибкой" x="8" y="8" width="200"/>
  </dialog>
  <query name="Query">select code, name, qty, msg from doc_xls_error where part_id = :PartID</query>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="code" x="0" y="0" width="30"/>
  </band>
</report>
)XML";

// Marks the day as unloaded once the page is answered: an integer, a date and
// a float parameter, each sent as its own type.
const char *const kDayMark = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-04T09:00:00" title="Отметка о выгрузке дня" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <variable name="Share" type="float">12.5</variable>
  <dialog name="DialogPage1" width="400" height="40">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
  </dialog>
  <query name="MarkDay">insert into doc_day_marks (report_id, trader_id, trade_date, share) values (:ReportID, :UserID, :TradeDate, :Share)</query>
  <exec query="MarkDay"/>
  <query name="Query">select report_id, trade_date, share from doc_day_marks where trader_id = :UserID order by id</query>
  <band kind="title" name="ReportTitle1" height="8">
    <text name="Memo1" x="0" y="0" width="190" height="8" bold="true">Отметка о выгрузке за [TradeDate]</text>
  </band>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="trade_date" x="0" y="0" width="40"/>
    <field name="F2" column="share" x="40" y="0" width="30" align="right" format="0.00"/>
  </band>
</report>
)XML";

// The same mark with a parameter that no variable of the template gives,
// after a statement that has all of its variables.
const char *const kDayMarkUnbound = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-04T09:00:00" title="Отметка о выгрузке дня" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <variable name="TradeDate" type="date"/>
  <dialog name="DialogPage1" width="400" height="40">
    <label name="Label1" caption="Дата торгов:" x="8" y="8" width="90"/>
    <date name="DateEdit1" variable="TradeDate" x="100" y="6" width="120"/>
  </dialog>
  <query name="MarkRun">insert into doc_runs (report_id, trader_id) values (:ReportID, :UserID)</query>
  <exec query="MarkRun"/>
  <query name="MarkDay">insert into doc_day_marks (report_id, trader_id, trade_date, share) values (:ReportID, :UserID, :TradeDate, :Percent)</query>
  <exec query="MarkDay"/>
  <query name="Query">select report_id, trade_date, share from doc_day_marks where trader_id = :UserID order by id</query>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="trade_date" x="0" y="0" width="40"/>
  </band>
</report>
)XML";

// A report whose dataset comes through a database object of the template's own.
const char *const kOwnDatabase = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<report version="1.0.0.1" changed="2026-12-04T09:00:00" title="Отчет через свою базу" dataset="Query">
  <variable name="ReportID" type="integer">0</variable>
  <variable name="UserID" type="integer">0</variable>
  <dialog name="DialogPage1" width="400" height="30">
    <label name="Label1" caption="Отчет через свою базу" x="8" y="8" width="200"/>
  </dialog>
  <database name="TradeBase" address="127.0.0.1" port="1530" timeout="60000"/>
  <query name="MarkRun">insert into doc_runs (report_id, trader_id) values (:ReportID, :UserID)</query>
  <exec query="MarkRun"/>
  <query name="Query" database="TradeBase">select report_id, trader_id from doc_runs where trader_id = :UserID order by id</query>
  <band kind="detail" name="MasterData1" height="5">
    <field name="F1" column="report_id" x="0" y="0" width="30"/>
  </band>
</report>
)XML";

} // namespace

// Gives the fixed catalogue of demo templates as brace-initialised DemoTemplate entries: a file
// name, the template's bytes, and a flag. QByteArray built from a const char pointer copies up to
// the terminating NUL, so each call returns fresh byte arrays. The constants are never shared or
// modified. There are fourteen entries, and session_note.fr3 is the only one whose flag is true.
// The list order does not follow the order in which the constants are defined; kTurnoverParts, for
// example, comes after the two Excel entries.
QList<DemoTemplate> demoTemplates()
{
    // Every raw literal closes with )XML" on the line after </report>, so each template's bytes
    // end in one newline. The raw form lets quotes and apostrophes stand unescaped, while &amp;
    // and &lt; stay there for the XML parser. The declarations claim UTF-8, so the Cyrillic text
    // in these literals must reach the bytes as UTF-8 for the documents to parse as declared.
    return {{QStringLiteral("deals_day.fr3"), QByteArray(kDealsDay), false},
            {QStringLiteral("kazna_trd.fr3"), QByteArray(kKaznaTrd), false},
            {QStringLiteral("kazna_ord.fr3"), QByteArray(kKaznaOrd), false},
            {QStringLiteral("pfr_trd.fr3"), QByteArray(kPfrTrd), false},
            {QStringLiteral("pfr_ord.fr3"), QByteArray(kPfrOrd), false},
            {QStringLiteral("turnover_xls.fr3"), QByteArray(kTurnoverXls), false},
            {QStringLiteral("xls_error.fr3"), QByteArray(kXlsError), false},
            {QStringLiteral("turnover_parts.fr3"), QByteArray(kTurnoverParts), false},
            {QStringLiteral("long_list.fr3"), QByteArray(kLongList), false},
            {QStringLiteral("session_note.fr3"), QByteArray(kSessionNote), true},
            // served when a report of the catalogue names it (not in the demo's catalogue)
            {QStringLiteral("two_pages.fr3"), QByteArray(kTwoPages), false},
            {QStringLiteral("day_mark.fr3"), QByteArray(kDayMark), false},
            {QStringLiteral("day_mark_unbound.fr3"), QByteArray(kDayMarkUnbound), false},
            {QStringLiteral("own_database.fr3"), QByteArray(kOwnDatabase), false}};
}

} // namespace sim
