/*
 * Shares one Board between processes through a named, pagefile-backed mapping. One constructor
 * creates the mapping under a fresh name, the other opens an existing one by that name, and both
 * leave board_ null on failure.
 */
#include "board.h"

#include <cstring>
#include <new>

namespace zkrel {
namespace {

void* Map(HANDLE mapping) { return MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board)); }

}  // namespace

SharedBoard::SharedBoard() {
    static std::atomic<int> counter{0};
    // The process id and a running counter keep names apart: process 1234 gets endings 1234-0,
    // then 1234-1.
    name_ = "Local\\zkrel-board-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Board), name_.c_str());
    if (mapping_ == nullptr) return;
    void* view = Map(mapping_);
    // A fresh mapping is zero-filled, which is a valid state for every field.
    if (view != nullptr) board_ = new (view) Board{};
}

SharedBoard::SharedBoard(const std::string& name) : name_(name) {
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name_.c_str());
    if (mapping_ == nullptr) return;
    // No placement new here, since that would reset what other processes have already written.
    board_ = static_cast<Board*>(Map(mapping_));
}

SharedBoard::~SharedBoard() {
    if (board_ != nullptr) UnmapViewOfFile(board_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
}

void SharedBoard::ReportReadFailure(const std::string& what) const {
    // Needs a mapped board.
    board_->readFailures.fetch_add(1);
    // exchange returns the old value, so just one reporter across all processes sees 0 and writes
    // the text.
    if (board_->readFailureClaimed.exchange(1) == 0) {
        const size_t n = std::min(what.size(), sizeof board_->firstReadFailure - 1);
        std::memcpy(board_->firstReadFailure, what.data(), n);
        board_->firstReadFailure[n] = 0;
    }
}

}  // namespace zkrel
