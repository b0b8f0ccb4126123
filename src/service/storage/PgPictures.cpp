/*
 * Stores picture bytes in the pictures table. Each call takes a unit of work of its own from
 * storage_. put writes in a write transaction and commits it; get reads in a read transaction that
 * is never committed and simply ends when the unit goes.
 */
#include <stdexcept>

#include "service/Pictures.h"
#include "service/storage/PgStorage.h"

namespace ridenear::service::storage {

void PgPictureBlobs::put(const std::string& name, std::string_view bytes) {
    // Rejects names a picture store could not have chosen before any unit of work is opened.
    if (!PictureStore::isValidName(name))
        throw std::runtime_error("not a picture name");
    auto work = storage_->begin(Access::Write);
    static_cast<PgUnitOfWork&>(*work).connection().exec(
        "INSERT INTO pictures (name, bytes) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET bytes = "
        "excluded.bytes",
        {name, PgBytes{bytes}});
    // Without this commit the upsert would be rolled back when work goes out of scope.
    work->commit();
}

std::optional<std::string> PgPictureBlobs::get(const std::string& name) {
    // Only names a picture store could have chosen.
    if (!PictureStore::isValidName(name))
        return std::nullopt;
    auto work = storage_->begin(Access::Read);
    auto r = static_cast<PgUnitOfWork&>(*work).connection().exec("SELECT bytes FROM pictures WHERE name = $1",
                                                                 {name});
    if (r.empty())
        return std::nullopt;
    return r.bytes(0, 0);
}

}  // namespace ridenear::service::storage
