#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/PersonCache.h"

namespace ridenear::service::storage {
class PeopleStore;
class Row;
}  // namespace ridenear::service::storage

namespace ridenear::service::core {

// A signed-in user.
struct Caller {
    std::int64_t id;
    std::string pid;
};

// A user named in an answer. With the pid and record version read in the
// same transaction, a record written before from the same version can
// stand in for reading it again.
struct PersonRef {
    std::int64_t id;
    std::string pid;
    std::optional<std::int64_t> version;
};

struct Language {
    const char* code;
    const char* name;
};

// People as the wire shows them: who may see whom, and the person and
// vehicle records (written once for both forms, a JsonBuilder document or
// JSON text), with the records written as text kept while a user's record
// is unchanged.
class People {
  public:
    People(std::string publicUrl, std::size_t cacheBytes);

    // Where clients reach this service; picture addresses start with it.
    // Set before serving (it is read without a lock); records kept so far
    // are dropped.
    void setPublicUrl(std::string url);
    const std::string& publicUrl() const { return publicUrl_; }
    std::string pictureUrl(const std::string& name) const;

    // Whether the viewer may see the profile of a user whose visibility is
    // `visibility`; `favouritesViewer` tells whether the user has the viewer
    // among his favourites.
    static bool visibleTo(std::int64_t userId, std::string_view visibility, bool favouritesViewer,
                          const std::optional<Caller>& viewer);
    // The same for a person row (the columns of kPersonColumns).
    static bool visibleTo(const storage::Row& row, const std::optional<Caller>& viewer);
    // Distances are shown to the metre.
    static double shownDistance(double km);

    static const std::vector<Language>& languages();
    static const char* languageName(const std::string& code);

    // Out is JsonBuilder or JsonText.
    template <class Out>
    void writePerson(Out& out, const storage::Row& row, const std::optional<Caller>& viewer, std::int64_t now,
                     std::optional<double> distance) const;
    template <class Out>
    void writeVehicle(Out& out, const storage::Row& row) const;
    // Someone whose profile the viewer may not see is shown by name only.
    template <class Out>
    void writeUserRow(Out& out, const storage::Row& row, const std::optional<Caller>& viewer,
                      std::int64_t at) const;
    // A user by id as the viewer may see him, null when unknown.
    template <class Out>
    void writeUserOf(Out& out, storage::PeopleStore& store, std::int64_t userId, const std::optional<Caller>& viewer,
                     std::int64_t at) const;

    boost::json::object personJson(const storage::Row& row, const std::optional<Caller>& viewer,
                                   std::int64_t now, std::optional<double> distance) const;
    boost::json::object profileJson(const storage::Row& row, const std::optional<Caller>& viewer,
                                    std::int64_t now) const;
    boost::json::value vehicleJson(const storage::Row& row) const;
    boost::json::value userJson(storage::PeopleStore& store, std::int64_t userId, const std::optional<Caller>& viewer,
                                std::int64_t at) const;

    // The records of several users at once as `who` sees them (the
    // "Distance" cut out), given to `each` in no particular order; users
    // that do not exist are left out. Records kept from the same version
    // are reused. Read in the caller's transaction.
    void records(storage::PeopleStore& store, const std::vector<PersonRef>& refs, const std::optional<Caller>& who,
                 std::int64_t at,
                 const std::function<void(std::int64_t, std::shared_ptr<const PersonRecord>)>& each);

  private:
    std::string publicUrl_;
    PersonCache cache_;
};

}  // namespace ridenear::service::core
