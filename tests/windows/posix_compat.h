// The few POSIX calls the shared unit tests make, on the Windows run-time
// library (forced into every Windows test source).
#pragma once

#ifdef __cplusplus
#include <cstdlib>
#include <ctime>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  const int r = _putenv_s(name, value);
  _tzset();
  return r;
}
inline int unsetenv(const char* name) {
  const int r = _putenv_s(name, "");
  _tzset();
  return r;
}
#endif
