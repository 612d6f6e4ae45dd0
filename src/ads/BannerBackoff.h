// When to ask again for a banner that failed to load. An immediate retry for ever would turn a
// device without fill or network into a loop of failing requests, so retries wait
// 2, 4, 8, 16, 32 and 64 s (each spread by +-20 % so that many devices do not retry in step);
// after six failed retries in a row the manager stops asking until the next scene load or until
// the network comes back. A banner that loads resets the count. With every load failing this
// makes at most 7 requests (the first and six retries) between resets.
#pragma once

#include <optional>

class BannerBackoff {
 public:
  /// Delay before the first retry. [s]
  double baseDelay = 2.0;
  /// Longest delay. [s]
  double maxDelay = 64.0;
  /// Spread of each delay as a fraction of it. [Limit: 0..1]
  double jitter = 0.2;
  /// Retries after failures in a row before giving up until Reset.
  int maxRetries = 6;

  /// A load failed: the delay before the next request [s], or nullopt when the manager should
  /// stop asking. `random01` is a uniform number in [0, 1] that places the jitter.
  std::optional<double> OnFailure(double random01);
  /// A banner loaded: the next failure waits the shortest delay again.
  void OnSuccess() { failures_ = 0; }
  /// A scene load or the network coming back: retries may start over.
  void Reset() { failures_ = 0; }
  /// Failures in a row since the last success or reset.
  int Failures() const { return failures_; }
  /// True once the retries are used up.
  bool GaveUp() const { return failures_ > maxRetries; }

 private:
  int failures_ = 0;
};
