#pragma once
// The automatic span limits of a calibration gas, from the AutoCalGasRanges
// table (one row per instrument type code, "QN" or "FD"): the columns gas name
// + "minautospancal" and gas name + "maxautospancal". The dock configuration
// page reads them on the GUI thread.

#include "shell/DBSettings.h"

#include <QHash>
#include <QString>

#include <cstdint>

// The column stem of a gas name: the name trimmed and in lower case, except
// "CO+" and "CO-", which keep their letters as they are; "so2hi" (the high
// range SO2) reads the columns of "so2". Pure.
QString CalGasRangeColumnStem(const QString& GasName);

// The instrument type code whose row holds the limits: "FD" for type 10,
// "QN" for every other type.
QString CalGasRangeTypeCode(int InstrumentType);

// The row of one instrument type code, read once: a display of the dock page
// takes the limits of all its gases from one row and one connection.
struct TCalGasRangeRow {
    QHash<QString, int32_t> Columns;  // lower-case column name -> value; empty columns are left out

    // Minimum and Maximum of the gas from this row; 0 where the column is
    // missing or empty (and both 0 when no row was found).
    void Limits(const QString& GasName, int32_t& Minimum, int32_t& Maximum) const;
};

// The row of the instrument type's code, read with a connection of its own
// that is closed before returning; empty when the row is not found, while
// ServerAvailable is false, or when the connection or the query fails.
TCalGasRangeRow ReadCalGasRangeRow(bool ServerAvailable, const TDBSettings& Settings, int InstrumentType);
// The same with the program's database settings; GUI thread.
TCalGasRangeRow ReadCalGasRangeRow(int InstrumentType);

// The row of the instrument type's code that every dock frame of the program
// reads alike: read once with the program's database settings
// (SQLServerAvailable, DBSettings) on first use and kept for the run, so
// that fifty docks starting up make one read, not fifty. A read that fails
// (no connection, a failed query) is not kept: the next use tries again. A
// row that is not found is kept as found (empty). Empty while
// SQLServerAvailable is false. GUI thread.
const TCalGasRangeRow& SharedCalGasRangeRow(int InstrumentType);

// Minimum and Maximum of the gas for an instrument type (9 or 10), read with
// a connection of its own that is closed before returning. Both are 0 unless
// the row is found; a column that is missing or empty reads as 0. Nothing is
// read while ServerAvailable is false, nor when the connection or the query
// fails.
void GetSensorCalGasRanges(bool ServerAvailable, const TDBSettings& Settings, int InstrumentType,
                           const QString& GasName, int32_t& Minimum, int32_t& Maximum);
// The same with the program's database settings (SQLServerAvailable,
// DBSettings); GUI thread.
void GetSensorCalGasRanges(int InstrumentType, const QString& GasName, int32_t& Minimum, int32_t& Maximum);
