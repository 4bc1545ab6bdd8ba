#pragma once

// The client card of the register by market without its widgets: the state of
// every input, the rules that tie them together (boxes that enable and empty
// their inputs, citizenship and country, the trade code and basis date
// checks, the required inputs of an add) and the two directions of the
// mapping: a list row into the card, the card into the add and change
// parameters. The dialog TPartClientsEditForm2015 only shows this state.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <optional>
#include <vector>

namespace clients {

// A parameter's value; no value (std::nullopt) is sent as NULL.
using ParamValue = std::optional<QString>;
using ParamValues = QHash<QString, ParamValue>;

// The session values a register sends.
struct ClientSession {
    int partId = 0;
    int userId = 0;
    QString firmCode;
    QString market; // "F" or "C"
};

// The main window's country list (names in list order and their codes).
struct CountryList {
    QStringList names;
    QStringList codes;
    int indexOfCode(const QString &code) const { return codes.indexOf(code); }
    int indexOfName(const QString &name) const { return names.indexOf(name); }
    // The code of the row whose name is name, empty when none.
    QString codeOfName(const QString &name) const
    {
        const int i = names.indexOf(name);
        return i < 0 ? QString() : codes.value(i);
    }
};

// One row of the client list (columns 0 to 57; a null value is a null QVariant).
using ClientRow = QVector<QVariant>;

// Texts of the card.
namespace card_text {
inline const QString ZeroCode = QStringLiteral("Клиент с таким кодом \"%1\" - не может быть зарегистрирован !!! ");
inline const QString FutureBasis =
    QStringLiteral("Дата Договора / Основания не может быть больше Даты Регистрации  !!!");
inline const QString Required = QStringLiteral("Выделенные поля должны быть заполнены.");
inline const QString CaptionAdd = QStringLiteral("Добавить");
inline const QString CaptionChange = QStringLiteral("Изменить");
} // namespace card_text

class CardModel {
public:
    enum class Kind { Text,
                      List,
                      Box };
    struct Input {
        QString name;
        Kind kind;
        QString parent; // the box that holds it, empty for none
        QString caption;
        int maxLength = 0; // texts
        QStringList items; // lists: the entries shown
        QStringList codes; // lists: the code of each entry
    };
    // Every input of the card in layout order (CountriesCB and CB_ResAdd take
    // their entries at run time).
    static const std::vector<Input> &Inputs();
    static const Input *Find(const QString &name);

    CardModel();

    // Values.
    QString text(const QString &name) const { return m_text.value(name); }
    int list(const QString &name) const { return m_list.value(name, -1); }
    bool box(const QString &name) const { return m_box.value(name, false); }
    // The code of a list's chosen entry, empty when none is chosen.
    QString code(const QString &name) const;
    QString listText(const QString &name) const;
    QStringList items(const QString &name) const;
    // Plain setters (what the user or a fill puts into an input, no rules).
    void setText(const QString &name, const QString &value);
    void setList(const QString &name, int index);
    void setListCode(const QString &name, const QString &code); // a code outside the list changes nothing
    void setBox(const QString &name, bool ticked) { m_box[name] = ticked; }

    bool NaturalPerson = false;
    bool LegalPerson = false;
    QDateTime BasisDate; // ElDT_Aggr; none for a client registered without one
    QStringList Bases;   // entries of CB_ResAdd

    CountryList Countries;
    int DefaultCountryIndex = -1;
    int DefaultCountryCode = 643;
    QString DefaultCode() const { return QString::number(DefaultCountryCode); }

    // Modes and what they show.
    bool FEditMode = false;
    bool FViewMode = false;
    bool OkVisible = true;
    bool OkEnabled = true;
    QString OkCaption = card_text::CaptionAdd;
    bool TradeCodeReadOnly = false;

    void SetEditMode(bool value);
    void SetViewMode(bool value);
    void ClearFields();
    void ApplyMode();
    // Whether an input can be changed: not in view mode, every box around it
    // ticked, and not one of the always read-only inputs. The card's lists,
    // boxes and texts take their state from it.
    bool Enabled(const QString &name) const;
    // Whether every box around an input is ticked. An input of an unticked
    // box is greyed in every mode. Its value is still what the parameters
    // read: unticking a box empties its inputs, but the citizenship rule
    // fills the broker's citizenship and country code while "Брокер" is
    // unticked, and the broker's incapacity box keeps its tick and passport.
    bool InTickedBoxes(const QString &name) const;

    // The user's actions.
    void BoxClicked(const QString &name, bool ticked); // the tick, then the box's handler
    void BoxHandler(const QString &name);
    void NaturalPersonCBClick();
    void LegalPersonCBClick();
    void ListChanged(const QString &name, int index);
    // A change of the trade code: the refusal text (and the code emptied) for
    // "00000", else empty.
    QString cl_codeChange(const QString &value);
    // A change of the basis date (none when the picker shows none): the
    // refusal text (and the date set to now) when it lies after now, else
    // empty.
    QString ElDT_AggrChange(const QDateTime &value, const QDateTime &now);
    // Closing with OK: the refusal text (the card stays open), else empty.
    QString FormCloseOk();
    // Every showing applies the box handlers; an add's card (empty, or as a
    // refused add left it) also takes the default citizenship and country,
    // a card filled from a client (change, view, removal) keeps the client's.
    void FormShow();

    // Citizenship rules.
    void CBcl_docChange();
    void CountriesCBChange();
    void CBb_cl_citChange();

    // A list row into the card.
    void Fill(const ClientRow &row);
    // The card into the parameters of the add and of the change.
    ParamValues AddParams(const ClientSession &s) const;
    ParamValues ChangeParams(const ClientSession &s, const QString &clientNumber) const;

private:
    ParamValues common(const ClientSession &s) const;
    void fillFlagBox(const QString &box, const QVariant &v);
    bool m_filled = false; // filled from a list row since the last clearing
    QHash<QString, QString> m_text;
    QHash<QString, int> m_list;
    QHash<QString, bool> m_box;
};

// The SQL text of a row's value: empty for null, dates as the short date and time.
QString RowText(const ClientRow &row, int column);

} // namespace clients
