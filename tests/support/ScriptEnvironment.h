#pragma once
// The environment in which the tests run the project's scripts
// (scripts/*.sh, scripts/*.py).

#include <QProcessEnvironment>

namespace testing_support {

// This test's environment, with PATH led by a folder whose "python3" starts
// the very interpreter that "python3" of PATH runs, without what stands in
// front of it: a version manager's launcher costs a second and more per
// start, and the scripts start Python once or twice per run. PATH is left as
// it is when no python3 is found.
QProcessEnvironment ScriptEnvironment();

}  // namespace testing_support
