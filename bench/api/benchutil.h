#pragma once

#include "api/diskapiclient.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

// Shared by the API benchmarks: command-line parsing, memory figures and running a task.
struct BenchArgs {
    QString api;   // API base address
    QString token;
    QStringList rest;
};
// --api URL --token T followed by the benchmark's own arguments; exits with a usage text.
BenchArgs parseBenchArgs(const QStringList &arguments, const char *usage);

// Resident memory of this process now, and its peak so far, in MiB.
double currentRssMiB();
double peakRssMiB();

// Runs task to its end; prints the error and exits with 1 when it throws.
void runOrDie(QCoro::Task<void> task);
