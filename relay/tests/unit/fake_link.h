// A RelayLink that records what the relay sends, and a seeded random source, for the tests.
#pragma once

#include <optional>
#include <random>
#include <vector>

#include "relay/core/random_source.h"
#include "relay/core/relay_link.h"

namespace qs::relay::testing {

class FakeLink : public RelayLink {
 public:
  explicit FakeLink(Transport transport = Transport::kDirect, std::string address = "10.0.0.1")
      : transport_(transport) {
    source_.key = source_.text = address;
    source_.ipv4 = {10, 0, 0, 1};
  }
  Transport transport() const override { return transport_; }
  const SourceAddress& source() const override { return source_; }
  void SendAnswer(Bytes answer) override { answers.push_back(std::move(answer)); }
  void SendWriteAck() override { ++acks; }
  void SendStream(StreamChunk chunk) override { chunks.push_back(chunk.Flatten()); }
  void Reject(RejectReason reason) override { rejected = reason; }

  // Takes the one answer that must have arrived since the last call.
  Bytes TakeAnswer() {
    if (answers.size() != 1) return Bytes();
    Bytes a = std::move(answers.front());
    answers.clear();
    return a;
  }
  Bytes Streamed() const {
    Bytes all;
    for (const auto& c : chunks) all += c;
    return all;
  }

  std::vector<Bytes> answers;
  int acks = 0;
  std::vector<Bytes> chunks;
  std::optional<RejectReason> rejected;
  SourceAddress source_;

 private:
  Transport transport_;
};

class SeededRandom : public RandomSource {
 public:
  void Fill(uint8_t* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(engine_());
  }

 private:
  std::mt19937 engine_{12345};
};

}  // namespace qs::relay::testing
