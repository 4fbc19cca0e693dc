// Taking, waiting for and giving back pieces of the first key's lines; the front chunk writing its own out.
#include "linepieces.h"

#include <algorithm>

namespace hexpeek {

LinePieces::LinePieces(std::size_t pieces, std::size_t pieceBytes)
    : pieceBytes_(std::max<std::size_t>(pieceBytes, 1)), all_(std::max<std::size_t>(pieces, 1) + 1)
{
    // Room is set aside as a piece is first used: a key with few hits touches a few pages of one.
    for (std::size_t i = 0; i + 1 < all_.size(); ++i) {
        free_.push_back(&all_[i].text);
    }
}

std::string* LinePieces::Take()
{
    std::string* piece = nullptr;
    if (!free_.empty()) {
        piece = free_.back();
        free_.pop_back();
    } else {
        // Only the front comes here with the pool empty; the front before it has given its pieces back.
        piece = &all_.back().text;
    }
    piece->clear();
    if (piece->capacity() < pieceBytes_) {
        piece->reserve(pieceBytes_);
    }
    return piece;
}

void LinePieces::Give(std::string* piece)
{
    if (piece != &all_.back().text) {  // the front's own goes back to no list
        free_.push_back(piece);
    }
}

std::string& LinePieces::Room(std::uint64_t index, Held& held, std::size_t bytes, const WriteOut& writeOut)
{
    if (!held.pieces.empty() && held.pieces.back()->size() + bytes <= pieceBytes_) {
        return *held.pieces.back();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped_) {
            held.discarded.clear();
            return held.discarded;
        }
        if (index == front_) {
            // Nothing else writes the log while its front is being made: the writer waits for it.
            lock.unlock();
            for (const std::string* piece : held.pieces) {
                writeOut(*piece);
            }
            lock.lock();
            if (held.pieces.empty()) {
                held.pieces.push_back(Take());
            } else {
                for (std::size_t i = 1; i < held.pieces.size(); ++i) {
                    Give(held.pieces[i]);
                }
                held.pieces.resize(1);
                held.pieces.front()->clear();
                changed_.notify_all();
            }
            return *held.pieces.front();
        }
        // Short of the front's own piece, which only the front takes.
        if (!free_.empty()) {
            held.pieces.push_back(Take());
            return *held.pieces.back();
        }
        changed_.wait(lock);
    }
}

void LinePieces::Release(Held& held)
{
    if (held.pieces.empty()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        for (std::string* piece : held.pieces) {
            Give(piece);
        }
    }
    held.pieces.clear();
    changed_.notify_all();
}

void LinePieces::MoveFront(std::uint64_t index)
{
    {
        const std::lock_guard lock(mutex_);
        front_ = index;
    }
    changed_.notify_all();
}

void LinePieces::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace hexpeek
