#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# clang-14 with its runtimes (libclang-rt-14-dev: the sanitizers and
# libFuzzer) and llvm-14 (the symbolizer of their reports) serve
# scripts/sanitize.sh and scripts/fuzz.sh; clang-format-14 serves
# scripts/format.sh.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y \
  build-essential cmake ninja-build python3 \
  libgtest-dev libgmock-dev \
  qt6-base-dev qt6-base-dev-tools qtkeychain-qt6-dev qt6-translations-l10n \
  libzip-dev libcurl4-openssl-dev gnuplot-nox \
  pkg-config \
  clang-14 libclang-rt-14-dev llvm-14 clang-format-14
