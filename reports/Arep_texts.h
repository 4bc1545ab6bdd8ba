/*
 * Holds the fixed text lines of the common reports' text files as C++17 inline variables, so every
 * file that includes the header shares one instance of each. The lines group by report: the
 * securities deals report, the dealer obligations, the deal register, the currency and securities
 * trading information tables, the exchange certificate and the deal register extract. Most tables
 * are drawn with a rule of underscores, header rows whose cells are separated by vertical bars,
 * and a closing rule. Headings with a "*)" mark have a plain twin and pair with a footnote line.
 * Leading blanks in the titles centre them over tables of a given width, so changing a column
 * width means changing the matching rules and headers together.
 */
#pragma once

// The fixed lines of the common reports' text files.

#include <QString>
#include <QStringList>

namespace reports::texts {

// Organisation name line, indented by leading blanks to sit above the report body.
inline const QString kAoDorn = QStringLiteral("               АО ДОРН ");
// Title of the securities deals report, centred by its leading blanks.
inline const QString kTransTitle = QStringLiteral("                         Отчёт по сделкам с ценными бумагами.");
// Label ending in a colon and a space, so a security's trading code appended directly follows it.
inline const QString kTransCode = QStringLiteral("Торговый код ЦБ : ");
// Underscore rule drawn above the securities deals table header.
inline const QString kRuleA = QStringLiteral("________________________________________________________________________________________________________________________________________________________________________________________________");
// First part of the deals table header: number, deal number, time, type and quantity, price,
// trader.
inline const QString kTransHead1 = QStringLiteral("| N | Номер |  Время  | Тип    Кол-во   |  Цена  | Трейдер |");
// Second part of the deals header; it differs from kTransHead2Group only in the capital letter of
// the fourth column's heading.
inline const QString kTransHead2First = QStringLiteral("| Заявка | Депонент | Клиент | КоМ.|    Сумма сделки      |   Комиссия    |    НКД    |   Задаток   |  Вид  |    Счёт              |");
// Same as kTransHead2First, but the commission column carries the "*)" mark explained by
// kVatNoteTrans.
inline const QString kTransHead2FirstVat = QStringLiteral("| Заявка | Депонент | Клиент | КоМ.|    Сумма сделки      |   Комиссия *) |    НКД    |   Задаток   |  Вид  |    Счёт              |");
// Rule under the deals header: one run of underscores per column, with bars at the column
// boundaries.
inline const QString kRuleB = QStringLiteral("|___|_______|_________|_________________|________|_________|_________|__________|________|_____|______________________|_______________|___________|_____________|_______|______________________|");
inline const QString kTransHead2Group = QStringLiteral("| Заявка | Депонент | Клиент | Ком.|    Сумма сделки      |   Комиссия    |    НКД    |   Задаток   |  Вид  |    Счёт              |");
inline const QString kTransHead2GroupVat = QStringLiteral("| Заявка | Депонент | Клиент | Ком.|    Сумма сделки      |   Комиссия *) |    НКД    |   Задаток   |  Вид  |    Счёт              |");
// Signature line prefix; it ends in a colon and a space so the signer's text follows on the same
// line.
inline const QString kFromDorn = QStringLiteral("                      От  ДОРН  : ");
// Footnote for the "*)" mark in the commission headings; unlike kVatNote it starts with a blank.
inline const QString kVatNoteTrans = QStringLiteral(" *) НДС не облагается");
// Title of the dealer obligations report, centred by leading blanks.
inline const QString kNoDilTitle = QStringLiteral("                       Обязательства дилера по итогам торгов");
inline const QString kRuleC = QStringLiteral("___________________________________________________________________________________________________________________");
// First half of the dealer obligations header row; it has no closing bar, and kNoDilHead2 begins
// with one, so the two halves joined give the six columns that kRuleD closes.
inline const QString kNoDilHead1 = QStringLiteral("| N пп |   Код средств         |     Сумма          |   Оборот(дебет)    ");
inline const QString kNoDilHead2 = QStringLiteral("|   Оборот(кредит)   |   Комиссия         |");
// Variant of kNoDilHead2 whose commission column carries the "*)" mark explained by kVatNote.
inline const QString kNoDilHead2Vat = QStringLiteral("|   Оборот(кредит)   |   Комиссия  *)     |");
// Closes the dealer obligations header with bars at each of the six column boundaries.
inline const QString kRuleD = QStringLiteral("|______|_______________________|____________________|____________________|____________________|____________________|");
// Plain underscore rule closing the dealer obligations table.
inline const QString kNoDilEnd = QStringLiteral("___________________________________________________________________________________________________________________");
inline const QString kVatNote = QStringLiteral("*) НДС не облагается");
// Exchange name heading of the deal register, indented by leading blanks.
inline const QString kRegExchange = QStringLiteral("                    ЗАО  \"Дорнская Валютная Биржа\" ");
inline const QString kRegTitle = QStringLiteral("                                  Реестр сделок. ");
// Blanks only, placing the register date under the centred title.
inline const QString kRegDateIndent = QStringLiteral("                          ");
// Signature lines of the deal register: label, colon, then an underscore blank left for a
// handwritten signature.
inline const QString kFromTradeSystem = QStringLiteral("          От торговой системы  :      ________________");
inline const QString kFromBroker = QStringLiteral("          От официального брокера  :  ________________");
// Heading of the exchange information section, centred by leading blanks.
inline const QString kExchangeInfo = QStringLiteral("                                Биржевая информация");
inline const QString kRuleE = QStringLiteral("_________________________________________________________________________________________________________________________________________________________________________________");
// Three header rows of the currency table: the middle row names the first three columns, and the
// first and third rows stack two-word headings for the deal, order, close and open prices and the
// deal count.
inline const QString kValHead1 = QStringLiteral("|              |                      |                   |  Сделка | Сделка   | Сделка  | Сделка  | Заявка    |  Заявка   | Закрытие|Закрытие| Открытие  | Открытие |  Кол-во  |");
inline const QString kValHead2 = QStringLiteral("| Код  валюты  |   Объём в ин.валюте  |   Объём в рублях  |                                        |                       |                  |                      |          |");
inline const QString kValHead3 = QStringLiteral("|              |                      |                   |последняя|с.взвешен.|миним.   |макс.    |мин.продать|макс.купить| продажа | покупка|  продажа  | покупка  |  сделок  |");
// Signature prefix of the currency information report, ending in a colon and a space.
inline const QString kFromTradeSystemVal = QStringLiteral("                      От  торговой системы  : ");
// A long underscore rule split into three constants; the parts give the rule for the wide
// securities information table.
inline const QString kRuleFPart1 = QStringLiteral("__________________________________________________________________________________________________________________________________________________________________________________________________________________________________________");
inline const QString kRuleFPart2 = QStringLiteral("____________________");
inline const QString kRuleFPart3 = QStringLiteral("____________________________________________________________________________________________________________________________________________");
// Three stacked header rows of the securities trading information table; the "*" and "**" marks on
// the market price columns are explained by kMarketPriceNotes.
inline const QString kInfHead1 = QStringLiteral("| Биржевой код  | Вид, | Номер Гос.                        | ISSN        | Краткое      | Кол-во   | Кол-во   |                Объем сделок  руб.                                            |                                       Цены сделок                                           |                 Цены заявок                | Доходность | Купон руб. | НКД руб. | Дата купона | Дата погаш. |");
inline const QString kInfHead2 = QStringLiteral("|               |катег,| регистрации                       |             | наименование | сделок   |   ЦБ     |------------------------------------------------------------------------------|---------------------------------------------------------------------------------------------|--------------------------------------------|            |            |          |             |             |");
inline const QString kInfHead3 = QStringLiteral("|               |серия |                                   |             | Эмитента     |          |          |     Перв.     |     Посл.     |     Общий      | для рыноч.*  | для рыноч.** | Перв.  | Посл.  | Откр.  | Макс.  | Мин.   | Закр.  | Ср.взв.|Призн.кот.| Рыночн.*|Рыночн.**| Мин.прод.| Макс.куп.| Закр.прод.| Закр.куп.|            |            |          |             |             |");
// Shorter rules used around the totals block of the information table.
inline const QString kRuleFTotals3 = QStringLiteral("_____________________________");
inline const QString kRuleFTotals4 = QStringLiteral("______________________________________________________________________________________________________________");
// Totals row captions, each padded to the same width and ending in a bar so the figures after them
// fall into the table's columns.
inline const QString kTotalsOrders = QStringLiteral("|             Итого, на основании безадресных заявок                                    |");
// Blank run ending in a bar, filling the remainder of a totals row where no figures are printed.
inline const QString kTotalsFiller = QStringLiteral("                                                                                                                                                                                                                                         |");
inline const QString kTotalsAddressed = QStringLiteral("|                    на основании    адресных заявок                                    |");
inline const QString kTotalsRepo = QStringLiteral("|                            В том числе сделок репо                                    |");
inline const QString kTotalsSwap = QStringLiteral("|                            В том числе сделок своп                                    |");
// Underscore rule of the information table's list part.
inline const QString kRuleFList = QStringLiteral("___________________________________________________________________________________________________________________________________________");
// Rule above the exchange certificate table, as wide as its header rows.
inline const QString kBirRuleG = QStringLiteral("________________________________________________________________________________________________");
// Exchange certificate header: instrument, currency code, positions, margin, and delivery
// obligations net of margin, across four stacked rows.
inline const QString kBirHead1 = QStringLiteral("|  Финансовый инструмент   | Код валюты |   Позиции   | Гарантийное | Обязательства по поставке |");
inline const QString kBirHead2 = QStringLiteral("|                          |            |             | обеспечение | за вычетом гарантийного   |");
inline const QString kBirHead3 = QStringLiteral("|                          |            |             |             |       обеспечения         |");
// Last header row, drawing the column boundaries under the header text.
inline const QString kBirHead4 = QStringLiteral("|__________________________|____________|_____________|_____________|___________________________|");
// Two lines of one sentence introducing the participant's net result on the certificate.
inline const QString kBirNetResult = QStringLiteral("По результатам торгов на Дорнской Валютной Бирже нетто-результат");
inline const QString kBirNetResult2 = QStringLiteral("операций Участника торгов составляет:");
// Fee line labels end in ": ", so an amount follows directly; kBirVat and kRub then frame the VAT
// amount, and kBirNoVat ends a line whose fee carries no VAT.
inline const QString kBirTod = QStringLiteral("Коммисия ДОРН по USD_TOD и EUR_TOD: ");
inline const QString kBirVat = QStringLiteral(" руб.   в том числе НДС: ");
inline const QString kRub = QStringLiteral(" руб.");
inline const QString kBirTom = QStringLiteral("Коммисия ДОРН по USD_TOM и EUR_TOM: ");
inline const QString kBirNoVat = QStringLiteral(" руб.   НДС не облагается ");
// Variant of kBirTom with extra trailing blanks before the amount.
inline const QString kBirTomNoVat = QStringLiteral("Коммисия ДОРН по USD_TOM и EUR_TOM:   ");
// Signature line closing the exchange certificate.
inline const QString kBirSign = QStringLiteral("Подпись маклера ДОРН _________________________");
// Participant registration code label, indented by leading blanks.
inline const QString kRegCode = QStringLiteral("     Рег. код участника ");
inline const QString kReeTitle = QStringLiteral("Выписка из реестра сделок");
// Sentence stating that the participant made the deals listed below.
inline const QString kReeMemo = QStringLiteral("в ходе торгов на Дорнской Валютной Бирже совершил следующие сделки");
// Rule above the deal register extract table.
inline const QString kRuleH = QStringLiteral("________________________________________________________________________________________________________________");
// Extract header rows; kReeHead3 keeps bars only at the last two column boundaries, matching the
// 11-character participant code column and the 12-character comment column.
inline const QString kReeHead1 = QStringLiteral("|  №   | Время  |Код фин.    |  Тип    |  Сумма  |  Курс  |    Сумма    | Вид |Комиссия|Код        |Комментарий |");
inline const QString kReeHead2 = QStringLiteral("|сделки|        |инструмента | сделки  | валюты  |        |    сделки   |  ГО |        |Участника  |            |");
inline const QString kReeHead3 = QStringLiteral("_______________________________________________________________________________________|___________|____________");

// Footnotes printed under the securities information table, explaining the "*", "**" and "***"
// price marks; each element is one printed line.
inline const QStringList kMarketPriceNotes = {
    QStringLiteral("*  - Рыночная цена, рассчитываемая в соответствии с Постановлением ФКЦБ России от 24 декабря 2003 г. N 03-52/пс \"Об утверждении Порядка расчета рыночной цены эмиссионных ценных бумаг и инвестиционных паев паевых инвестиционных фондов,"),
    QStringLiteral("допущенных к обращению через организаторов торговли, и установлении предельной границы колебаний рыночной цены\". Не применяется с 18 февраля 2011 г."),
    QStringLiteral("- даты вступления в силу Приказа ФСФР России от 2 декабря 2010 г. N 10-74/пз-н \"О неприменении Постановления Федеральной комиссии по рынку ценных бумаг"),
    QStringLiteral("от 24.12.2003 N 03-52/пс \"Об утверждении Порядка расчета рыночной цены эмиссионных ценных бумаг и инвестиционных паев паевых инвестиционных фондов,"),
    QStringLiteral("допущенных к обращению через организаторов торговли, и установлении предельной границы колебаний рыночной цены\"."),
    QStringLiteral("** - Рыночная цена, рассчитываемая в соответствии с:"),
    QStringLiteral("       -      Приказом ФСФР России от  26 декабря 2006 г. N 06-155/пз-н \"Об утверждении Порядка расчета рыночной стоимости активов и стоимости чистых активов, в которые инвестированы средства пенсионных накоплений\","),
    QStringLiteral("       -      Приказом ФСФР России от 27 марта  2007 г. N 07-29/пз-н \"Об утверждении Порядка расчета рыночной стоимости активов и стоимости чистых активов, в которые инвестированы накопления для жилищного обеспечения военнослужащих\"."),
    QStringLiteral("   - Признаваемая котировка, рассчитываемая в соответствии с Приказом ФСФР России от 15 июня 2005 г. N 05-21/пз-н \"О порядке и сроках определения стоимости чистых активов акционерных инвестиционных фондов,"),
    QStringLiteral("стоимости чистых активов паевых инвестиционных фондов, расчетной стоимости инвестиционных паев паевых инвестиционных фондов, а также стоимости чистых активов акционерных инвестиционных фондов в расчете на одну акцию\"."),
    QStringLiteral("Не применяется с 01 января 2016 г.  – даты  вступления в силу Указания Банка России от 25.08.2015 N 3758-У \"Об определении стоимости чистых активов инвестиционных фондов,"),
    QStringLiteral("в том числе о порядке расчета среднегодовой стоимости чистых активов паевого инвестиционного фонда и чистых активов акционерного инвестиционного фонда, расчетной стоимости инвестиционных паев паевых инвестиционных фондов,"),
    QStringLiteral("стоимости имущества, переданного в оплату инвестиционных паев\"."),
    QStringLiteral("*** - Рыночная цена, рассчитываемая в соответствии с:"),
    QStringLiteral("       -      Приказом ФСФР России от 9 ноября 2010 г. N 10-65/пз-н \"Об утверждении Порядка определения рыночной цены ценных бумаг, расчетной цены ценных бумаг,"),
    QStringLiteral("а также предельной границы колебаний рыночной цены ценных бумаг в целях 23 главы Налогового кодекса Российской Федерации\"."),
};

} // namespace reports::texts
