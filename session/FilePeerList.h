// What the file sender and the file receiver keep alike: their participants in the order of their
// first accepted file, each with its files, and the progress figures over them. The owner's lock
// guards the list; these helpers take none.
//
// Entry has participantId, fileCount, totalSize and files (an Array of File*); the byte counts and
// the reported file name differ per side and are named by member pointers.
#pragma once

#include "base/Array.h"

#include <QString>

#include <cstdint>

template <class Entry>
Entry* findPeer(const Array<Entry*>& participants, int participantId)
{
    for (int i = 0; i < participants.size(); ++i) {
        if (participants[i]->participantId == participantId)
            return participants[i];
    }
    return nullptr;
}

// Removes and deletes the participant's entry; before is called with it first.
template <class Entry, class Before>
void dropPeer(Array<Entry*>& participants, int participantId, Before before)
{
    for (int i = 0; i < participants.size(); ++i) {
        Entry* entry = participants[i];
        if (entry->participantId != participantId)
            continue;
        before(*entry);
        participants.removeAt(i, 1);
        delete entry;
        return;
    }
}

struct FileProgress {
    int fileCount = 0;
    QString currentFileName;
    int activeTransfers = 0;
    int totalPercent = 0;
    int currentPercent = 0;
};

// participantId -1: over all. The current file is the last active one met.
template <class Entry, class File>
FileProgress computeFileProgress(const Array<Entry*>& participants, int participantId, uint64_t Entry::*entryBytes,
                                 uint64_t File::*fileBytes, QString File::*fileName)
{
    FileProgress progress;
    int64_t total = 0;
    int64_t done = 0;
    for (int i = 0; i < participants.size(); ++i) {
        const Entry* entry = participants[i];
        if (participantId != -1 && entry->participantId != participantId)
            continue;
        progress.fileCount += entry->fileCount;
        total += (int64_t)entry->totalSize;
        done += (int64_t)(entry->*entryBytes);
        for (int j = 0; j < entry->files.size(); ++j) {
            const File* file = entry->files[j];
            if (!file->active)
                continue;
            ++progress.activeTransfers;
            progress.currentFileName = file->*fileName;
            progress.currentPercent = file->size == 0 ? 0 : (int)(file->*fileBytes * 100 / file->size);
        }
    }
    if (total <= 0) {
        progress.fileCount = 0;
        return progress;
    }
    progress.totalPercent = (int)(done * 100 / total);
    return progress;
}

// One totalProgressUpdate per participant, in list order.
template <class Listener, class Compute, class Entry>
void reportFileProgress(Listener* listener, const Array<Entry*>& participants, Compute compute)
{
    if (!listener)
        return;
    for (int i = 0; i < participants.size(); ++i) {
        int id = participants[i]->participantId;
        FileProgress p = compute(id);
        listener->totalProgressUpdate(id, p.fileCount, p.currentFileName, p.activeTransfers, p.totalPercent,
                                      p.currentPercent);
    }
}
