#pragma once

namespace ridenear::service::storage {

class PgConnection;

// Brings a PostgreSQL database to the schema this program knows, in one
// transaction under an advisory lock (so instances starting together do
// not both migrate). Throws PgError, also when the database was written by
// a newer program. Loading PostGIS takes a superuser; where the service's
// role is not one, an administrator runs `CREATE EXTENSION postgis` first.
void migratePostgres(PgConnection& c);

// How many schema steps this program knows.
int postgresSchemaVersion();

}  // namespace ridenear::service::storage
