// logformat: the proprietary log file (.ZOR) described once for the suite.
//
// The layout of the file: header field numbers, the header's separators,
// the order of the sections and how each is located, and the places where
// the programs read a field differently on purpose (zor.h); the bounded
// byte reader over a log file (reader.h); the decimal reader of the
// header's numbers (decimal.h); the IGC date code of short file names
// (igcdate.h). Links only platform/.
#pragma once

#include "logformat/decimal.h"
#include "logformat/igcdate.h"
#include "logformat/reader.h"
#include "logformat/zor.h"
