#pragma once

#include "api/diskapiclient.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>

// Shared by the API benchmarks: command-line parsing, memory figures and running a task.
struct BenchArgs {
    QString api;   // API base address
    QString token;
    QString caFile; // --ca-file: an extra trusted authority (the stand-in's TLS certificate)
    QStringList rest;
};
// --api URL --token T [--ca-file FILE] followed by the benchmark's own arguments; exits with a
// usage text.
BenchArgs parseBenchArgs(const QStringList &arguments, const char *usage);
// The client for args: no proxy (as curl is run with --noproxy), args.caFile trusted.
std::unique_ptr<DiskAPIClient> makeBenchClient(const BenchArgs &args);

// Resident memory of this process now, and its peak so far, in MiB.
double currentRssMiB();
double peakRssMiB();

// Runs task to its end; prints the error and exits with 1 when it throws.
void runOrDie(QCoro::Task<void> task);

// Fills folder with count files named as people name them: about 46 Cyrillic characters, a
// number that keeps them apart and one of a few common extensions; each holds its own number,
// so every md5 differs. False when a file cannot be written.
bool writeRealisticFolder(const QString &folder, int count);

// The closing line of a figure: "name measured goal ok|MISS", where the figure meets its goal
// when it is at most goal. Returns whether it does.
bool printGoal(const char *name, double measured, double goal);
