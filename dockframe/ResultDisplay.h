#pragma once
// DisplayTestResults: reads the dock's test record after its test and shows
// it: the report lines in the process memo, the six result lamps, the overall
// result with the cal-complete or fault lamp (each with its twin), the
// certificate and the fault sound. The lines and lamp actions come from the
// pure report of TestResultReport.h.

#include <QString>

class TfraDockInfo;

class TResultDisplay {
public:
    explicit TResultDisplay(TfraDockInfo& Frame) : Frame(Frame) {}

    // False (nothing shown) when the record could not be read.
    bool DisplayTestResults(const QString& SerialText);

private:
    TfraDockInfo& Frame;
};
