/*
 * Builds client records from given fields or a database row, picks the name to show, and loads or
 * stores the client of a job. The link is jobs.client_id: client() follows it to read, while
 * saveClient() updates the linked row or inserts a new one and sets the link. The stored name
 * comes from displayName(), so a company or person name takes the place of the name field. Contact
 * and notes are read from a row but not written by saveClient().
 */
#include "app/jobs/client_record.h"

#include "app/jobs/print_job_store.h"
#include "platform/text.h"

using namespace documents;

namespace jobs {

namespace {

// Makes absent, empty and whitespace-only text look the same to displayName() and isBlank().
std::string trimmed(const std::optional<std::string>& text) {
    return text ? platform::trimWhitespace(*text) : std::string();
}

// Absent and empty texts are stored as NULL; a text of spaces is stored as it is.
SQLValue optionalText(const std::optional<std::string>& text) {
    if (!text || text->empty()) return SQLValue::null();
    return SQLValue::text(*text);
}

}  // namespace

ClientRecord::ClientRecord(std::optional<std::int64_t> id_, std::string name_, std::optional<std::string> firstName_,
                           std::optional<std::string> lastName_, std::optional<std::string> business_,
                           std::optional<std::string> email_, std::optional<std::string> phone_,
                           std::optional<std::string> address_, std::optional<std::string> contact_,
                           std::optional<std::string> notes_)
    : id(id_),
      name(std::move(name_)),
      firstName(std::move(firstName_)),
      lastName(std::move(lastName_)),
      business(std::move(business_)),
      email(std::move(email_)),
      phone(std::move(phone_)),
      address(std::move(address_)),
      contact(std::move(contact_)),
      notes(std::move(notes_)) {}

ClientRecord::ClientRecord(const SQLRow& row)
    : id(row.integer("id")),
      name(row.text("name").value_or("")),
      firstName(row.text("first_name")),
      lastName(row.text("last_name")),
      business(row.text("business")),
      email(row.text("email")),
      phone(row.text("phone")),
      address(row.text("address")),
      contact(row.text("contact")),
      notes(row.text("notes")) {}

// The company wins over the person, and the person over the name field, which is returned
// untrimmed.
std::string ClientRecord::displayName() const {
    std::string company = trimmed(business);
    if (!company.empty()) return company;
    // The outer trim drops the joining space when a part is absent: "Ann" with no last name gives
    // "Ann ", then "Ann". With both absent, only the space is left and the result is empty.
    std::string person = platform::trimWhitespace(trimmed(firstName) + " " + trimmed(lastName));
    if (!person.empty()) return person;
    return name;
}

// The id, contact and notes are not looked at, so a record holding only notes still counts as
// blank.
bool ClientRecord::isBlank() const {
    for (const auto* field : {&firstName, &lastName, &business, &email, &phone, &address}) {
        if (!trimmed(*field).empty()) return false;
    }
    return platform::trimWhitespace(name).empty();
}

// ----- the client of a job -----

std::optional<ClientRecord> PrintJobStore::client(std::int64_t jobID) {
    // Only the clients columns are selected, so "id" in the row is the client's and not the job's.
    // The inner join gives no row for an unknown job or for one without a client.
    const auto rows = database_.query(
        "SELECT clients.* FROM clients JOIN jobs ON jobs.client_id = clients.id WHERE jobs.id = ?",
        {SQLValue::integer(jobID)});
    if (rows.empty()) return std::nullopt;
    return ClientRecord(rows.front());
}

// The row to update is chosen by the job's stored client_id; client.id is not used. Jobs that
// share a client row all see the change.
void PrintJobStore::saveClient(const ClientRecord& client, std::int64_t jobID) {
    std::optional<std::int64_t> current;
    const auto rows = database_.query("SELECT client_id FROM jobs WHERE id = ?", {SQLValue::integer(jobID)});
    if (!rows.empty()) current = rows.front().integer("client_id");

    std::string storedName = client.displayName();
    if (storedName.empty()) storedName = "Client";
    // The order must match the placeholders of both statements below. The update adds the client
    // id as an eighth value for its WHERE clause.
    std::vector<SQLValue> values{SQLValue::text(storedName), optionalText(client.firstName),
                                 optionalText(client.lastName),   optionalText(client.business),
                                 optionalText(client.email),      optionalText(client.phone),
                                 optionalText(client.address)};
    if (current) {
        values.push_back(SQLValue::integer(*current));
        database_.run(
            "UPDATE clients SET name = ?, first_name = ?, last_name = ?, business = ?, "
            "email = ?, phone = ?, address = ? WHERE id = ?",
            values);
        return;
    }
    database_.run(
        "INSERT INTO clients (name, first_name, last_name, business, email, phone, address) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        values);
    // Read straight after the insert, since a later insert on the same connection would change it.
    const std::int64_t newID = database_.lastInsertRowID();
    database_.run("UPDATE jobs SET client_id = ? WHERE id = ?", {SQLValue::integer(newID), SQLValue::integer(jobID)});
}

void PrintJobStore::setClient(const ClientRecord& client, std::int64_t jobID) {
    // The transaction keeps the insert of a new client and the job's link to it together.
    database_.transaction([&] { saveClient(client, jobID); });
}

}  // namespace jobs
