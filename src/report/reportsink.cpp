#include "reportsink.h"

ReportSink::~ReportSink() = default;
