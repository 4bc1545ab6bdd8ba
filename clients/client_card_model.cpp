/*
 * Holds the client card's state in three name-keyed maps (texts, list indices, box ticks),
 * described by a static table of inputs in which each input may be nested in a parent box. The
 * user's actions go through BoxClicked, ListChanged and the change handlers, which apply the
 * card's rules: unticking a box empties its children recursively, and the citizenship codes drive
 * the country list and the two country code texts. Fill reads a client list row by column index
 * into the card and marks it filled, so FormShow keeps the row's country. common, AddParams and
 * ChangeParams turn the card back into named parameters. SetEditMode and SetViewMode clear the
 * card when a mode is turned off, then recompute the OK button and trade code state through
 * ApplyMode.
 */
#include "clients/client_card_model.h"

#include "clients/client_sql.h"

namespace clients {

namespace {

using K = CardModel::Kind;

// The position of a shown entry picks the code at the same index in kDocCodes, so the two lists
// must stay in step.
const QStringList kDocItems = {QStringLiteral("P - Паспорт"), QStringLiteral("B - Свидетельство рождении"),
                               QStringLiteral("C - Удост.ЛБГ"), QStringLiteral("I - ИНН "),
                               QStringLiteral("F - КИО")};
const QStringList kDocCodes = {"P", "B", "C", "I", "F"};
const QStringList kCit = {"R", "N", "S"};
const QStringList kTrType = {"S", "M", "P", "N", "H"};
const QStringList kObjCodes = {"F", "R", "P"};
const QStringList kYesNo = {"0", "1"};

// Boxes whose handlers FormShow runs, in its order.
const QStringList kShowOrder = {"ElGB_broker", "ElGB_broker", "ElGB_bank", "ElGB_invalid",
                                "ElGB_br_invalid", "ElGB_trustee", "ElGB_tr_type", "ElGB_tr_cl_npf",
                                "ElGB_tr_uk_pfr", "ElGB_broker_trustee_type", "ElGB_b_tr_type",
                                "ElGB_b_tr_uk_pfr", "ElGB_b_tr_cl_npf"};

// Inputs never writable by the user.
bool alwaysReadOnly(const QString &name)
{
    return name == QLatin1String("Country_i3") || name == QLatin1String("RegCodeEdit") ||
           name == QLatin1String("reg_date");
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// An empty text becomes no value, which goes out as NULL instead of an empty string.
ParamValue orNone(const QString &s)
{
    return s.isEmpty() ? ParamValue() : ParamValue(s);
}

} // namespace

QString RowText(const ClientRow &row, int column)
{
    const QVariant v = row.value(column);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // Values that are neither dates nor date-times come out as QVariant::toString gives them.
    return v.toString();
}

const std::vector<CardModel::Input> &CardModel::Inputs()
{
    // The table is built once on the first call, and Find hands out pointers into it. Each
    // non-empty parent must name an input of this table, because InTickedBoxes follows parents
    // through Find without a null check. A maxLength of 0 means no cut.
    static const std::vector<Input> inputs = {
        // the client
        {"cl_code", K::Text, {}, QStringLiteral("*Торговый Код Клиента"), 5, {}, {}},
        {"CBcl_doc", K::List, {}, QStringLiteral("*Тип документа"), 0, kDocItems, kDocCodes},
        {"cl_doc_num", K::Text, {}, QStringLiteral("*Номер документа:"), 20, {}, {}},
        {"cl_citCB", K::List, {}, QStringLiteral("Гражданство:"), 0, kCit, kCit},
        {"CountriesCB", K::List, {}, QStringLiteral("Страна"), 0, {}, {}},
        {"Country_i3", K::Text, {}, QStringLiteral("Код страны "), 30, {}, {}},
        {"CommentsEdit", K::Text, {}, QStringLiteral("Комментарий:"), 100, {}, {}},
        {"RegCodeEdit", K::Text, {}, QStringLiteral("Регистрационный код :"), 128, {}, {}},
        {"reg_date", K::Text, {}, QStringLiteral("Дата регистрации:"), 20, {}, {}},
        {"CBcvalif", K::List, {}, QStringLiteral("Квалифицированный инвестор "), 0, kYesNo, kYesNo},
        {"ElGB_bank", K::Box, {}, QStringLiteral("Кредитная организация "), 0, {}, {}},
        {"bik", K::Text, "ElGB_bank", QStringLiteral("БИК"), 9, {}, {}},
        {"ElGB_invalid", K::Box, {}, QStringLiteral("Недееспособность"), 0, {}, {}},
        {"i_inv_pass", K::Text, "ElGB_invalid", QStringLiteral("Номер паспорта представителя "), 20, {}, {}},
        {"CB_ResAdd", K::List, {}, QStringLiteral("Основания для регистрации / удаления "), 0, {}, {}},
        {"Ed_Aggr", K::Text, {}, QStringLiteral("Договор / Основания:"), 100, {}, {}},
        // the trust manager
        {"ElGB_trustee", K::Box, {}, QStringLiteral("Доверительный управляющий "), 0, {}, {}},
        {"ElGB_tr_uk_pif", K::Box, "ElGB_trustee", QStringLiteral("Признак УК ПИФ"), 0, {}, {}},
        {"ElGB_tr_uk_pfr", K::Box, "ElGB_trustee", QStringLiteral("Признак УК ПФР"), 0, {}, {}},
        {"tr_ikpfr", K::Text, "ElGB_tr_uk_pfr", QStringLiteral("Код ИП "), 12, {}, {}},
        {"ElGB_tr_cl_npf", K::Box, "ElGB_trustee", QStringLiteral("Признак  УК НПФ"), 0, {}, {}},
        {"CBtr_clnpf_cod", K::List, "ElGB_tr_cl_npf", QStringLiteral("Код объекта управления "), 0, {"F ", "R ", "P "}, kObjCodes},
        {"tr_clnpf_inn", K::Text, "ElGB_tr_cl_npf", QStringLiteral("ИНН учредителя управления"), 12, {}, {}},
        {"ElGB_tr_shov", K::Box, "ElGB_trustee", QStringLiteral("Признак УК ЖОВ"), 0, {}, {}},
        {"ElGB_tr_type", K::Box, "ElGB_trustee", QStringLiteral("Признак Управляющего ценными бумагами  "), 0, {}, {}},
        {"CBtrustee_type", K::List, "ElGB_tr_type", QStringLiteral("Тип клиента  УЦБ "), 0, kTrType, kTrType},
        {"trustee_cl", K::Text, "ElGB_tr_type", QStringLiteral("Код клиента  УЦБ "), 30, {}, {}},
        // the broker's second-level client
        {"ElGB_broker", K::Box, {}, QStringLiteral("Брокер"), 0, {}, {}},
        {"b_cl_code", K::Text, "ElGB_broker", QStringLiteral("Внутренний код клиента второго уровня, присвоенный брокером"), 30, {}, {}},
        {"CBb_cl_type", K::List, "ElGB_broker", QStringLiteral("Тип клиента"), 0, {"I ", "E"}, {"I", "E"}},
        {"CBb_cl_doc", K::List, "ElGB_broker", QStringLiteral("Тип документа "), 0, {"P", "B", "C", "I ", "F"}, kDocCodes},
        {"b_cl_doc_num", K::Text, "ElGB_broker", QStringLiteral("Номер документа"), 30, {}, {}},
        {"CBb_cl_cit", K::List, "ElGB_broker", QStringLiteral("Гражданство"), 0, kCit, kCit},
        {"b_cl_country", K::Text, "ElGB_broker", QStringLiteral("Код страны "), 30, {}, {}},
        {"CBbr_cvalif", K::List, "ElGB_broker", QStringLiteral("Квалифицированный инвестор "), 0, kYesNo, kYesNo},
        {"CBbr_bank", K::List, "ElGB_broker", QStringLiteral("Кредитная организация "), 0, kYesNo, kYesNo},
        {"ElGB_broker_trustee_type", K::Box, "ElGB_broker", QStringLiteral("Доверительный управляющий"), 0, {}, {}},
        {"ElGB_b_tr_uk_pif", K::Box, "ElGB_broker_trustee_type", QStringLiteral("Признак УК ПИФ"), 0, {}, {}},
        {"ElGB_b_tr_uk_pfr", K::Box, "ElGB_broker_trustee_type", QStringLiteral("Признак УК ПФР"), 0, {}, {}},
        {"b_tr_ikpfr", K::Text, "ElGB_b_tr_uk_pfr", QStringLiteral("Код ИП "), 12, {}, {}},
        {"ElGB_b_tr_cl_npf", K::Box, "ElGB_broker_trustee_type", QStringLiteral("Признак  УК НПФ"), 0, {}, {}},
        {"CBb_tr_clnpf_cod", K::List, "ElGB_b_tr_cl_npf", QStringLiteral("Код объекта управления "), 0, {"F ", "R ", "P "}, kObjCodes},
        {"b_tr_clnpf_inn", K::Text, "ElGB_b_tr_cl_npf", QStringLiteral("ИНН учредителя управления"), 12, {}, {}},
        {"ElGB_b_tr_shov", K::Box, "ElGB_broker_trustee_type", QStringLiteral("Признак УК ЖОВ"), 0, {}, {}},
        {"ElGB_b_tr_type", K::Box, "ElGB_broker_trustee_type", QStringLiteral("Признак Управляющего ценными бумагами  "), 0, {}, {}},
        {"CBb_tr_type", K::List, "ElGB_b_tr_type", QStringLiteral("Тип клиента  УЦБ "), 0, kTrType, kTrType},
        {"b_tr_cl", K::Text, "ElGB_b_tr_type", QStringLiteral("Код клиента  УЦБ "), 30, {}, {}},
        {"ElGB_br_invalid", K::Box, "ElGB_broker", QStringLiteral("Недеспособность -"), 0, {}, {}},
        {"br_invalid_passport", K::Text, "ElGB_br_invalid", QStringLiteral("Номер паспорта представителя "), 30, {}, {}},
    };
    return inputs;
}

const CardModel::Input *CardModel::Find(const QString &name)
{
    // A linear scan that returns the first entry with the name.
    for (const Input &i : Inputs())
        if (i.name == name)
            return &i;
    return nullptr;
}

CardModel::CardModel()
{
    // At construction DefaultCountryIndex is -1 and Countries is empty, so CountriesCB starts
    // unselected until the fields are cleared again after those are loaded.
    ClearFields();
}

QStringList CardModel::items(const QString &name) const
{
    // The country and basis lists take their entries from run-time members; the table gives them
    // none.
    if (name == QLatin1String("CountriesCB"))
        return Countries.names;
    if (name == QLatin1String("CB_ResAdd"))
        return Bases;
    const Input *in = Find(name);
    return in ? in->items : QStringList();
}

QString CardModel::code(const QString &name) const
{
    // QStringList::value returns an empty string for -1 or for an index past the end. For example,
    // cl_citCB at index 1 gives "N", and at -1 it gives nothing.
    const int i = list(name);
    if (name == QLatin1String("CountriesCB"))
        return Countries.codes.value(i);
    const Input *in = Find(name);
    return in && i >= 0 ? in->codes.value(i) : QString();
}

QString CardModel::listText(const QString &name) const
{
    return items(name).value(list(name));
}

void CardModel::setText(const QString &name, const QString &value)
{
    const Input *in = Find(name);
    // A text longer than its input's maxLength is cut: "ABCDEFG" put into cl_code (5) is stored as
    // "ABCDE". Unknown names and maxLength 0 keep the whole value.
    m_text[name] = in && in->maxLength > 0 ? value.left(in->maxLength) : value;
}

void CardModel::setList(const QString &name, int index)
{
    // An index outside the list's current entries stores -1 (none), so setting CountriesCB before
    // Countries is loaded leaves it unselected.
    m_list[name] = index >= 0 && index < items(name).size() ? index : -1;
}

void CardModel::setListCode(const QString &name, const QString &c)
{
    const Input *in = Find(name);
    if (!in)
        return;
    // The incoming code is trimmed before the lookup, so "R " from a row finds index 0 of kCit.
    // The codes are unpadded even where the shown items carry spaces.
    const int i = in->codes.indexOf(c.trimmed());
    if (i >= 0)
        m_list[name] = i;
}

void CardModel::SetEditMode(bool value)
{
    FEditMode = value;
    // Turning a mode on keeps the current values; in edit mode ApplyMode still rewrites the
    // broker's country code.
    if (!value)
        ClearFields();
    ApplyMode();
}

void CardModel::SetViewMode(bool value)
{
    FViewMode = value;
    if (!value)
        ClearFields();
    ApplyMode();
}

void CardModel::ClearFields()
{
    // Every input in the table gets an entry (texts empty, lists -1, boxes unticked) before the
    // defaults below override some of them.
    for (const Input &in : Inputs()) {
        switch (in.kind) {
        case Kind::Text: m_text[in.name].clear(); break;
        case Kind::List: m_list[in.name] = -1; break;
        case Kind::Box: m_box[in.name] = false; break;
        }
    }
    // Citizenship index 0 is code R, and both country code texts take DefaultCode, which is "643"
    // when DefaultCountryCode is left as it is.
    m_list["cl_citCB"] = 0;
    setList("CountriesCB", DefaultCountryIndex);
    m_text["b_cl_country"] = DefaultCode();
    m_text["Country_i3"] = DefaultCode();
    // A cleared card counts as unfilled, so the next FormShow applies the defaults again.
    m_filled = false;
}

void CardModel::ApplyMode()
{
    // The flags are reset on every call, and view mode is applied last, so it hides and disables
    // OK whatever the edit mode.
    OkVisible = true;
    OkEnabled = true;
    TradeCodeReadOnly = false;
    if (FEditMode) {
        TradeCodeReadOnly = true;
        m_text["b_cl_country"] = DefaultCode();
        // The broker citizenship rule runs after the reset. For R it also resets CountriesCB and
        // Country_i3 to the defaults, for N it clears all three, and for S it sets kNoCountry.
        // With nothing chosen (-1) nothing more changes.
        CBb_cl_citChange();
        OkCaption = card_text::CaptionChange;
    } else {
        OkCaption = card_text::CaptionAdd;
        // An add starts with the qualified-investor list at entry 0, which has code "0".
        m_list["CBcvalif"] = 0;
    }
    if (FViewMode) {
        OkVisible = false;
        OkEnabled = false;
    }
}

bool CardModel::Enabled(const QString &name) const
{
    // View mode and the three read-only inputs come before every other rule. The trade code is
    // locked only while edit mode has set TradeCodeReadOnly.
    if (FViewMode || alwaysReadOnly(name))
        return false;
    if (name == QLatin1String("cl_code") && TradeCodeReadOnly)
        return false;
    return InTickedBoxes(name);
}

bool CardModel::InTickedBoxes(const QString &name) const
{
    const Input *in = Find(name);
    // Walks up the parent chain: for tr_ikpfr that is ElGB_tr_uk_pfr and then ElGB_trustee, and
    // any unticked box on the way greys the input. Names not in the table have no parent and count
    // as enabled.
    for (QString p = in ? in->parent : QString(); !p.isEmpty(); p = Find(p)->parent)
        if (!box(p))
            return false;
    return true;
}

void CardModel::BoxClicked(const QString &name, bool ticked)
{
    m_box[name] = ticked;
    BoxHandler(name);
}

void CardModel::BoxHandler(const QString &name)
{
    // Ticking changes nothing else; only unticking empties the children.
    if (box(name))
        return;
    // Only direct children are handled here. Child boxes are unticked and handled in turn, so
    // unticking ElGB_broker empties b_tr_cl through ElGB_broker_trustee_type and then
    // ElGB_b_tr_type. ElGB_br_invalid is skipped before that recursion, so br_invalid_passport
    // also keeps its text.
    for (const Input &in : Inputs()) {
        if (in.parent != name)
            continue;
        switch (in.kind) {
        case Kind::Text: m_text[in.name].clear(); break;
        case Kind::List: m_list[in.name] = -1; break;
        case Kind::Box:
            // the broker's incapacity box keeps its tick and passport number
            if (in.name == QLatin1String("ElGB_br_invalid"))
                break;
            m_box[in.name] = false;
            BoxHandler(in.name);
            break;
        }
    }
}

void CardModel::NaturalPersonCBClick()
{
    // Each click flips the clicked flag and sets the other to its inverse, so after any click
    // exactly one of the two is set.
    NaturalPerson = !NaturalPerson;
    LegalPerson = !NaturalPerson;
}

void CardModel::LegalPersonCBClick()
{
    LegalPerson = !LegalPerson;
    NaturalPerson = !LegalPerson;
}

void CardModel::ListChanged(const QString &name, int index)
{
    setList(name, index);
    // Every list other than the country and the broker citizenship falls to the client citizenship
    // rule, so changing, for example, CBcl_doc or CBtrustee_type re-applies it.
    if (name == QLatin1String("CountriesCB"))
        CountriesCBChange();
    else if (name == QLatin1String("CBb_cl_cit"))
        CBb_cl_citChange();
    else
        CBcl_docChange();
}

void CardModel::CBcl_docChange()
{
    // The client's citizenship also sets the broker's: R selects the default country and broker
    // citizenship index 0 (R), N clears the country and selects index 1 (N), and S writes
    // kNoCountry and selects index 2 (S). With no citizenship chosen nothing changes.
    const QString cit = code("cl_citCB");
    if (cit == QLatin1String("R")) {
        setList("CountriesCB", DefaultCountryIndex);
        m_text["Country_i3"] = DefaultCode();
        m_list["CBb_cl_cit"] = 0;
        m_text["b_cl_country"] = DefaultCode();
    } else if (cit == QLatin1String("N")) {
        m_list["CountriesCB"] = -1;
        m_text["Country_i3"].clear();
        m_list["CBb_cl_cit"] = 1;
        m_text["b_cl_country"].clear();
    } else if (cit == QLatin1String("S")) {
        m_list["CountriesCB"] = -1;
        m_text["Country_i3"] = kNoCountry;
        m_list["CBb_cl_cit"] = 2;
        m_text["b_cl_country"] = kNoCountry;
    }
}

void CardModel::CountriesCBChange()
{
    // When nothing is chosen, or the name has no code, both code texts keep their values.
    const QString c = Countries.codeOfName(listText("CountriesCB"));
    if (!c.isEmpty()) {
        m_text["Country_i3"] = c;
        m_text["b_cl_country"] = c;
    }
}

void CardModel::CBb_cl_citChange()
{
    const QString cit = code("CBb_cl_cit");
    if (cit == QLatin1String("R")) {
        setList("CountriesCB", DefaultCountryIndex);
        m_text["Country_i3"] = DefaultCode();
        m_text["b_cl_country"] = DefaultCode();
    } else if (cit == QLatin1String("N")) {
        m_list["CountriesCB"] = -1;
        m_text["Country_i3"].clear();
        m_text["b_cl_country"].clear();
    } else if (cit == QLatin1String("S")) {
        // For S only the broker's country code changes; the client's country list and code stay as
        // they are.
        m_text["b_cl_country"] = kNoCountry;
    }
}

QString CardModel::cl_codeChange(const QString &value)
{
    setText("cl_code", value);
    // Only the exact text 00000 is refused. The stored code is emptied, and the refusal text names
    // the value.
    if (value != QLatin1String("00000"))
        return {};
    m_text["cl_code"].clear();
    return card_text::ZeroCode.arg(value);
}

QString CardModel::ElDT_AggrChange(const QDateTime &value, const QDateTime &now)
{
    BasisDate = value;
    // A date that is invalid (none chosen), or at or before now, is kept; a later one is replaced
    // by now and refused.
    if (!value.isValid() || value <= now)
        return {};
    BasisDate = now;
    return card_text::FutureBasis;
}

QString CardModel::FormCloseOk()
{
    // Edit mode skips the required-input check entirely.
    if (FEditMode)
        return {};
    // The trimmed values are stored back, so "  12 " becomes "12" before the empty check and
    // before the parameters read it.
    m_text["cl_code"] = text("cl_code").trimmed();
    m_text["cl_doc_num"] = text("cl_doc_num").trimmed();
    if (text("cl_code").isEmpty() || list("CBcl_doc") < 0 || text("cl_doc_num").isEmpty() ||
        (!NaturalPerson && !LegalPerson))
        return card_text::Required;
    return {};
}

void CardModel::FormShow()
{
    // The handlers only empty inputs under unticked boxes, so this removes leftovers before
    // showing; ElGB_broker is handled twice in this order.
    for (const QString &b : kShowOrder)
        BoxHandler(b);
    // The defaults apply only to an add card that has not been filled from a row.
    if (!FEditMode && !m_filled) {
        m_list["cl_citCB"] = 0;
        setList("CountriesCB", DefaultCountryIndex);
        m_text["b_cl_country"] = DefaultCode();
        m_text["Country_i3"] = DefaultCode();
    }
}

void CardModel::fillFlagBox(const QString &name, const QVariant &v)
{
    // A box is ticked only by the text "1" after trimming; a null value, "0" or anything else
    // unticks it.
    m_box[name] = !v.isNull() && v.toString().trimmed() == QLatin1String("1");
}

void CardModel::Fill(const ClientRow &row)
{
    const auto t = [&row](int c) { return RowText(row, c).trimmed(); };
    // A column holding only spaces counts as absent. listFrom changes a list only when its column
    // has text, and an unknown code keeps the previous choice.
    const auto has = [&row](int c) { return !row.value(c).isNull() && !row.value(c).toString().trimmed().isEmpty(); };
    const auto listFrom = [&](const QString &name, int c) {
        if (has(c))
            setListCode(name, t(c));
    };
    // The card is marked filled first, so a later FormShow keeps the row's citizenship and
    // country.
    m_filled = true;
    // the client, its type, document and citizenship
    setText("cl_code", t(8));
    // The registration date is taken untrimmed, so a date-time column shows as dd.MM.yyyy
    // hh:mm:ss.
    setText("reg_date", RowText(row, 2));
    if (t(9) == QLatin1String("I")) {
        NaturalPerson = true;
        LegalPerson = false;
    } else if (t(9) == QLatin1String("E")) {
        NaturalPerson = false;
        LegalPerson = true;
    }
    listFrom("CBcl_doc", 10);
    setText("cl_doc_num", t(11));
    listFrom("cl_citCB", 12);
    // the country
    m_list["CountriesCB"] = Countries.indexOfName(t(54));
    // For R or N, Country_i3 changes only when the name has a code, and otherwise keeps its value.
    if (t(12).startsWith(QLatin1Char('R')) || t(12).startsWith(QLatin1Char('N'))) {
        const QString c = Countries.codeOfName(t(54));
        if (!c.isEmpty())
            m_text["Country_i3"] = c;
    } else if (t(12).startsWith(QLatin1Char('S'))) {
        m_text["Country_i3"] = kNoCountry;
    }
    // the trust manager
    fillFlagBox("ElGB_trustee", row.value(14));
    fillFlagBox("ElGB_tr_type", row.value(15));
    if (box("ElGB_tr_type")) {
        listFrom("CBtrustee_type", 16);
        setText("trustee_cl", t(17));
    }
    fillFlagBox("ElGB_tr_uk_pif", row.value(18));
    // The code text is emptied first, because it is set below only when its box is ticked, so an
    // unticked box leaves no earlier value behind.
    m_text["tr_ikpfr"].clear();
    fillFlagBox("ElGB_tr_uk_pfr", row.value(19));
    if (box("ElGB_tr_uk_pfr"))
        setText("tr_ikpfr", t(20));
    fillFlagBox("ElGB_tr_cl_npf", row.value(21));
    if (box("ElGB_tr_cl_npf")) {
        // The code comes from column 23 and the INN from column 22.
        listFrom("CBtr_clnpf_cod", 23);
        setText("tr_clnpf_inn", t(22));
    }
    // These boxes change only when their column has text; an empty column keeps the tick they
    // already had.
    if (has(24))
        fillFlagBox("ElGB_tr_shov", row.value(24));
    // the client's attributes
    listFrom("CBcvalif", 25);
    if (has(26))
        fillFlagBox("ElGB_invalid", row.value(26));
    setText("i_inv_pass", t(27));
    if (has(28))
        fillFlagBox("ElGB_bank", row.value(28));
    setText("bik", t(29));
    // the broker's client
    fillFlagBox("ElGB_broker", row.value(30));
    setText("b_cl_code", t(31));
    listFrom("CBb_cl_type", 32);
    listFrom("CBb_cl_doc", 33);
    setText("b_cl_doc_num", t(34));
    listFrom("CBb_cl_cit", 35);
    // The row's broker country code replaces the default that clearing put there.
    setText("b_cl_country", t(36));
    fillFlagBox("ElGB_broker_trustee_type", row.value(37));
    fillFlagBox("ElGB_b_tr_type", row.value(38));
    if (box("ElGB_b_tr_type")) {
        listFrom("CBb_tr_type", 39);
        setText("b_tr_cl", t(40));
    }
    fillFlagBox("ElGB_b_tr_uk_pif", row.value(41));
    m_text["b_tr_ikpfr"].clear();
    fillFlagBox("ElGB_b_tr_uk_pfr", row.value(42));
    if (box("ElGB_b_tr_uk_pfr"))
        setText("b_tr_ikpfr", t(43));
    fillFlagBox("ElGB_b_tr_shov", row.value(44));
    fillFlagBox("ElGB_b_tr_cl_npf", row.value(45));
    if (box("ElGB_b_tr_cl_npf")) {
        listFrom("CBb_tr_clnpf_cod", 47);
        setText("b_tr_clnpf_inn", t(46));
    }
    listFrom("CBbr_cvalif", 48);
    // The broker's incapacity box changes only when column 49 has text, and the passport is set
    // only while it is ticked; otherwise the passport keeps its previous text.
    if (has(49)) {
        fillFlagBox("ElGB_br_invalid", row.value(49));
        if (box("ElGB_br_invalid"))
            setText("br_invalid_passport", t(50));
    }
    listFrom("CBbr_bank", 51);
    // comment and registration code
    setText("CommentsEdit", t(52));
    setText("RegCodeEdit", t(53));
}

ParamValues CardModel::common(const ClientSession &s) const
{
    ParamValues p;
    p["part_id"] = QString::number(s.partId);
    p["user_id"] = QString::number(s.userId);
    p["market"] = s.market;
    p["firm_code"] = s.firmCode;
    p["cl_code"] = text("cl_code").trimmed();
    // cl_type is left out when neither person flag is set.
    if (NaturalPerson)
        p["cl_type"] = QStringLiteral("I");
    else if (LegalPerson)
        p["cl_type"] = QStringLiteral("E");
    // A parameter is added only when its list has a chosen entry, so an unselected list sends
    // nothing at all.
    const auto codeOf = [&](const char *param, const char *input) {
        const QString c = code(QString::fromLatin1(input));
        if (!c.isEmpty())
            p[QString::fromLatin1(param)] = c;
    };
    codeOf("cl_doc", "CBcl_doc");
    p["cl_doc_num"] = orNone(text("cl_doc_num"));
    codeOf("cl_cit", "cl_citCB");
    const QString cit = code("cl_citCB");
    // For R and N the country code falls back to kDefaultCountry when the chosen name has no code;
    // with no citizenship chosen, cl_country is absent.
    if (cit == QLatin1String("R") || cit == QLatin1String("N")) {
        const QString c = Countries.codeOfName(listText("CountriesCB"));
        p["cl_country"] = c.isEmpty() ? kDefaultCountry : c;
    } else if (cit == QLatin1String("S")) {
        p["cl_country"] = kNoCountry;
    }
    p["trustee"] = flag(box("ElGB_trustee"));
    p["eltr_type"] = flag(box("ElGB_tr_type"));
    p["tr_uk_pif"] = flag(box("ElGB_tr_uk_pif"));
    p["tr_uk_pfr"] = flag(box("ElGB_tr_uk_pfr"));
    p["tr_shov"] = flag(box("ElGB_tr_shov"));
    codeOf("cvalif", "CBcvalif");
    p["invalid"] = flag(box("ElGB_invalid"));
    // Plain texts such as this one go as empty strings when empty, unlike the orNone ones, which
    // go as NULL.
    p["i_inv_pass"] = text("i_inv_pass");
    p["bank"] = flag(box("ElGB_bank"));
    p["bik"] = text("bik");
    p["broker"] = flag(box("ElGB_broker"));
    p["b_cl_code"] = text("b_cl_code");
    codeOf("b_cl_type", "CBb_cl_type");
    codeOf("b_cl_doc", "CBb_cl_doc");
    p["b_cl_doc_num"] = text("b_cl_doc_num");
    codeOf("b_cl_cit", "CBb_cl_cit");
    p["b_cl_country"] = text("b_cl_country");
    p["b_trustee"] = flag(box("ElGB_broker_trustee_type"));
    p["b_eltr_type"] = flag(box("ElGB_b_tr_type"));
    p["b_tr_uk_pif"] = flag(box("ElGB_b_tr_uk_pif"));
    p["b_tr_uk_pfr"] = flag(box("ElGB_b_tr_uk_pfr"));
    p["b_tr_shov"] = flag(box("ElGB_b_tr_shov"));
    codeOf("b_cvalif", "CBbr_cvalif");
    p["b_invalid"] = flag(box("ElGB_br_invalid"));
    codeOf("b_bank", "CBbr_bank");
    p["comments"] = orNone(text("CommentsEdit"));
    p["resum_adddel"] = orNone(listText("CB_ResAdd"));
    // The basis date is sent only when one is set, as a day.month.year date without the time.
    if (BasisDate.isValid())
        p["dt_aggr_res"] = BasisDate.toString(QStringLiteral("dd.MM.yyyy"));
    p["aggr_res"] = text("Ed_Aggr").trimmed();
    return p;
}

ParamValues CardModel::AddParams(const ClientSession &s) const
{
    ParamValues p = common(s);
    const auto codeOf = [&](const char *param, const char *input) {
        const QString c = code(QString::fromLatin1(input));
        if (!c.isEmpty())
            p[QString::fromLatin1(param)] = c;
    };
    // An add sends the trustee details only under ticked boxes. The NPF flag and its details are
    // nested under ElGB_trustee, the same way the broker's are nested under
    // ElGB_broker_trustee_type.
    if (box("ElGB_tr_type")) {
        codeOf("tr_type", "CBtrustee_type");
        p["tr_cl"] = text("trustee_cl");
    }
    if (box("ElGB_tr_uk_pfr"))
        p["tr_ikpfr"] = text("tr_ikpfr");
    if (box("ElGB_trustee")) {
        p["tr_cl_npf"] = flag(box("ElGB_tr_cl_npf"));
        if (box("ElGB_tr_cl_npf")) {
            codeOf("tr_clnpf_cod", "CBtr_clnpf_cod");
            p["tr_clnpf_inn"] = text("tr_clnpf_inn");
        }
    }
    if (box("ElGB_b_tr_type")) {
        codeOf("b_tr_type", "CBb_tr_type");
        p["b_tr_cl"] = text("b_tr_cl");
    }
    if (box("ElGB_b_tr_uk_pfr"))
        p["b_tr_ikpfr"] = text("b_tr_ikpfr");
    if (box("ElGB_broker_trustee_type")) {
        p["b_tr_cl_npf"] = flag(box("ElGB_b_tr_cl_npf"));
        if (box("ElGB_b_tr_cl_npf")) {
            codeOf("b_tr_clnpf_cod", "CBb_tr_clnpf_cod");
            p["b_tr_clnpf_inn"] = text("b_tr_clnpf_inn");
        }
    }
    // An add always sends the broker's representative passport, whatever the incapacity box holds.
    p["b_i_inv_pass"] = text("br_invalid_passport");
    return p;
}

ParamValues CardModel::ChangeParams(const ClientSession &s, const QString &clientNumber) const
{
    ParamValues p = common(s);
    // num_cl_id identifies the client being changed.
    p["num_cl_id"] = clientNumber;
    const auto codeOf = [&](const char *param, const char *input) {
        const QString c = code(QString::fromLatin1(input));
        if (!c.isEmpty())
            p[QString::fromLatin1(param)] = c;
    };
    // A change sends every trustee detail whatever the boxes show, so inputs under unticked boxes
    // go out as they stand, normally empty after the box handlers ran; unselected list codes are
    // left out.
    codeOf("tr_type", "CBtrustee_type");
    p["tr_cl"] = text("trustee_cl");
    p["tr_ikpfr"] = text("tr_ikpfr");
    codeOf("tr_clnpf_cod", "CBtr_clnpf_cod");
    p["tr_clnpf_inn"] = text("tr_clnpf_inn");
    p["tr_cl_npf"] = flag(box("ElGB_tr_cl_npf"));
    codeOf("b_tr_type", "CBb_tr_type");
    p["b_tr_cl"] = text("b_tr_cl");
    p["b_tr_ikpfr"] = text("b_tr_ikpfr");
    codeOf("b_tr_clnpf_cod", "CBb_tr_clnpf_cod");
    p["b_tr_clnpf_inn"] = text("b_tr_clnpf_inn");
    p["b_tr_cl_npf"] = flag(box("ElGB_b_tr_cl_npf"));
    // Unlike an add, a change sends the broker's representative passport only while the broker's
    // incapacity box is ticked.
    if (box("ElGB_br_invalid"))
        p["b_i_inv_pass"] = text("br_invalid_passport");
    return p;
}

} // namespace clients
