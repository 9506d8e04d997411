/*
 * Opens one input, gives the reader its options and then makes one read call per step until
 * reading is over. next() compares the input position before and after each call, and uses it to
 * find the end of a DAT file of known size and to notice a reader that makes no progress. Once
 * over_ is set, by next() or close(), it is never cleared.
 */
#include "python/src/source.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "dump/program_common.h"

namespace k01py {

namespace {

constexpr std::size_t kStreamBuffer = 1u << 20; // the reader takes a few bytes at a time

} // namespace

Source::Source(const std::string &path, int kind, const OptionList &options) : kind_(kind)
{
    for (const auto &[name, value] : options) {
        bool known = false;
        for (const NamedOption &o : kExpandOptions)
            known |= name == o.name;
        if (!known)
            throw std::invalid_argument("unknown option '" + name + "'");
        // The option is stored in one byte, where 256 would become 0.
        if (value < 0 || value > 255)
            throw std::invalid_argument("option " + name + " takes a value from 0 to 255, not " + std::to_string(value));
    }
    if (kind != K01_FILE_DAT && kind != K01_FILE_K00 && kind != K01_FILE_K01 && kind != K01_FILE_K02 &&
        kind != K01_FILE_K04)
        throw std::invalid_argument("unknown file kind " + std::to_string(kind));
    in_ = std::fopen(path.c_str(), "rb");
    if (!in_)
        throw FileError{errno, path};
    buffer_.reset(new char[kStreamBuffer]);
    // This has to come before the first read or seek on the stream, and the buffer must outlive
    // the stream: close() runs before the member buffer_ is freed.
    std::setvbuf(in_, buffer_.get(), _IOFBF, kStreamBuffer);
    reader_ = k01_reader_create();
    if (!reader_) {
        // A constructor that throws gets no destructor call, so the file is closed by hand.
        std::fclose(in_);
        in_ = nullptr;
        throw Error("the reader could not be created (out of memory)");
    }
    for (const auto &[name, value] : options)
        for (const NamedOption &o : kExpandOptions)
            if (name == o.name)
                k01_reader_options(reader_)->*(o.member) = std::uint8_t(value);
    // If the input cannot seek, size_ stays -1 and next() relies on end-of-file instead.
    if (std::fseek(in_, 0, SEEK_END) == 0)
        size_ = std::ftell(in_);
    std::rewind(in_);
}

Source::~Source() { close(); }

void Source::read_ahead()
{
    // A reader that cannot start the thread reads as by default.
    if (reader_ && kind_ != K01_FILE_DAT)
        k01_reader_set_read_ahead(reader_, 1);
}

void Source::close()
{
    if (reader_)
        k01_reader_destroy(reader_);
    reader_ = nullptr;
    if (in_)
        std::fclose(in_);
    in_ = nullptr;
    over_ = true;
}

bool Source::next(Step &step)
{
    if (over_ || !reader_)
        return false;
    const bool dat = kind_ == K01_FILE_DAT;
    std::uint16_t type_out = 0;
    k01_status status = 0;
    const long before = pos_;
    const std::uint16_t len = k01_read_record(reader_, kind_, in_, &type_out, &status);
    // A DAT read says what it took from the stream; a K0x reader that reads
    // ahead says where the records it delivered end.
    pos_ = dat ? pos_ + long(k01_reader_dat_consumed(reader_)) : k01_reader_position(reader_, in_);
    step.length = len;
    step.status = status;
    step.type = dat ? k01_reader_header(reader_)[3] : type_out;
    step.pos = pos_;
    step.delivered = len > 0 && status == 0;

    if (status == K01_END_OF_INPUT || std::ferror(in_))
        over_ = true;
    else if (dat && (size_ >= 0 ? pos_ >= size_ : !step.delivered && std::feof(in_)))
        over_ = true;
    // Counts successive calls that make no progress and repeat the same status: statuses 5, 5, 7
    // count 1, 2, 1.
    if (step.delivered || pos_ != before)
        stalled_ = 0;
    else
        stalled_ = status == last_status_ ? stalled_ + 1 : 1;
    last_status_ = status;
    if (stalled_ && stuck(status, stalled_))
        over_ = true;
    return true;
}

int kind_of_name(const std::string &path)
{
    // The constructor refuses K03, so such a name counts as unknown.
    const int kind = k01_file_type_from_name(path.c_str());
    return kind == K01_FILE_K03 ? K01_FILE_UNKNOWN : kind;
}

} // namespace k01py
