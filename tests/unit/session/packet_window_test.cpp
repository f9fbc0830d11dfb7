/*
 * Tests SendWindow, the queue of outgoing packets. Add enforces separate count limits for data and
 * acknowledgements plus a bound on total bytes. TakeBatch hands out the next unsent packets as one
 * batch, and BatchWritten or BatchFailed must follow before another batch can be taken. Purge
 * drops packets that need no further sending, and RequestResend moves the send position back to a
 * given sequence.
 */
#include "core/session/send_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_link.h"

namespace qs {
namespace {

Bytes DataPacket(int32_t sequence, size_t payload_size) {
  PacketHeader header;
  header.Sequence = sequence;
  header.FragmentCount = 1;
  return BuildPacket(header, std::string(payload_size, 'p'));
}

// An acknowledgement packet: control kind and no payload.
Bytes AckPacket(int32_t sequence) {
  PacketHeader header;
  header.Kind = PACKET_ACK;
  header.Sequence = sequence;
  return BuildPacket(header, "");
}

std::vector<int32_t> BatchSequences(const Bytes& batch) {
  std::vector<int32_t> sequences;
  for (const auto& packet : test::ParseBatch(batch)) sequences.push_back(packet.first.Sequence);
  return sequences;
}

// Sends every unsent packet, one completed batch after the other.
void SendAll(SendWindow& window) {
  // Each batch is marked written before the next is taken, since the window allows one batch in
  // flight.
  Bytes batch;
  while (window.TakeBatch(batch)) window.BatchWritten();
}

TEST(SendWindow, FullAtOneHundredPacketsOrAMillionBytes) {
  SendWindow by_count;
  // Empty payloads keep the byte total far below its bound, so only the count limit is reached.
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(by_count.Add(DataPacket(i, 0)), SendWindow::kAdded);
  EXPECT_EQ(by_count.Add(DataPacket(101, 0)), SendWindow::kWindowFull);
  // Acknowledgements still fit, within a budget of their own.
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(by_count.Add(AckPacket(i)), SendWindow::kAdded);
  // Acknowledgements have their own limit of 100, separate from the data packets already queued.
  EXPECT_EQ(by_count.Add(AckPacket(101)), SendWindow::kWindowFull);

  SendWindow by_bytes;
  // Each packet is 44 + 16,000 = 16,044 bytes, and 62 of them total 994,728.
  for (int i = 1; i <= 62; ++i) ASSERT_EQ(by_bytes.Add(DataPacket(i, 16000)), SendWindow::kAdded);
  EXPECT_EQ(by_bytes.TotalBytes(), 62u * 16044u);
  EXPECT_EQ(by_bytes.Add(DataPacket(63, 16000)), SendWindow::kWindowFull);  // would reach 1,010,772
  // Exactly 1,000,000 is already too much: the total stays below the bound.
  EXPECT_EQ(by_bytes.Add(Bytes(SEND_WINDOW_BYTES - by_bytes.TotalBytes(), 'x')),
            SendWindow::kWindowFull);
  // Ten loose bytes carry no packet header, so they are refused as invalid, not as full.
  EXPECT_EQ(by_bytes.Add(Bytes(10, 'x')), SendWindow::kAddInvalid);
}

TEST(SendWindow, BatchesStopBelowSixteenThousandBytes) {
  SendWindow window;
  window.Add(DataPacket(1, 16000));  // alone over the limit: still goes, alone
  window.Add(DataPacket(2, 8000));
  window.Add(DataPacket(3, 7912));   // 44 + 8044 + 7912 = 16000: does not fit
  window.Add(DataPacket(4, 7911));
  // The packets are 16,044, 8,044, 7,956 and 7,955 bytes, and a batch stays below 16,000. So
  // packet 3 starts a new batch, and packet 4 joins it at 15,911.
  Bytes batch;
  std::vector<std::vector<int32_t>> batches;
  while (window.TakeBatch(batch)) {
    batches.push_back(BatchSequences(batch));
    window.BatchWritten();
  }
  EXPECT_EQ(batches, (std::vector<std::vector<int32_t>>{{1}, {2}, {3, 4}}));
}

TEST(SendWindow, OneBatchInFlightAndAFailedBatchGoesAgain) {
  SendWindow window;
  window.Add(DataPacket(1, 10));
  window.Add(DataPacket(2, 10));
  Bytes first;
  ASSERT_TRUE(window.TakeBatch(first));
  window.Add(DataPacket(3, 10));
  Bytes other;
  EXPECT_FALSE(window.TakeBatch(other));  // in flight
  // The failed batch is put back, so the next batch starts again at packet 1 and now also takes
  // packet 3, added meanwhile.
  window.BatchFailed();
  Bytes again;
  ASSERT_TRUE(window.TakeBatch(again));
  EXPECT_EQ(BatchSequences(again), (std::vector<int32_t>{1, 2, 3}));
  window.BatchWritten();
  // NextUnsent is the index of the first unsent packet, here after all three.
  EXPECT_EQ(window.NextUnsent(), 3u);
  EXPECT_FALSE(window.TakeBatch(other));  // nothing unsent
}

TEST(SendWindow, PurgeKeepsUnacknowledgedDataAndUnsentPackets) {
  SendWindow window;
  window.Add(DataPacket(1, 10));
  window.Add(AckPacket(70));
  window.Add(DataPacket(2, 10));
  window.Add(AckPacket(71));
  window.Add(DataPacket(3, 10));
  SendAll(window);
  window.Add(AckPacket(72));  // not sent yet

  EXPECT_EQ(window.Purge(0), 2u);  // sent acknowledgements leave even before any ack came
  EXPECT_EQ(window.PacketCount(), 4u);
  // Purge(2) drops sent data with sequence up to 2, leaving data 3 and the unsent acknowledgement.
  // NextUnsent falls from 3 to 1 as the indices shift.
  EXPECT_EQ(window.Purge(2), 2u);  // data 1 and 2
  EXPECT_EQ(window.PacketCount(), 2u);
  EXPECT_EQ(window.NextUnsent(), 1u);
  // Data 3 is 44 + 10 = 54 bytes, and the unsent acknowledgement is a bare 44-byte header.
  EXPECT_EQ(window.TotalBytes(), 54u + 44u);
  EXPECT_EQ(window.Purge(3), 1u);  // the unsent ack stays
  EXPECT_EQ(window.PacketCount(), 1u);
}

TEST(SendWindow, ResendRestartsAtTheRequestedSequenceAcrossAPurge) {
  SendWindow window;
  for (int i = 1; i <= 5; ++i) window.Add(DataPacket(i, 10));
  SendAll(window);
  window.Add(DataPacket(6, 10));
  Bytes batch;
  ASSERT_TRUE(window.TakeBatch(batch));  // 6 in flight
  // The resend request is made while packet 6 is still in flight.
  ASSERT_TRUE(window.RequestResend(4));
  window.BatchWritten();
  window.Purge(2);  // moves the packets down by two
  // The resend position moved down with the purge and still points at sequence 4.
  ASSERT_TRUE(window.TakeBatch(batch));
  EXPECT_EQ(BatchSequences(batch), (std::vector<int32_t>{4, 5, 6}));
  // No packet in the window has sequence 7, so the request is refused.
  EXPECT_FALSE(window.RequestResend(7));
}

}  // namespace
}  // namespace qs
