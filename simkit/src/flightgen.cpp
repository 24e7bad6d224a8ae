// The built-in flight generator (see flightgen.h).
#include "simkit/flightgen.h"

#include <algorithm>
#include <cmath>

namespace simkit {

namespace {

struct State {
  double x = 0, y = 0;  // metres east and north of the site
  double alt = 0;       // metres above sea level
  double heading = 0;   // radians, 0 = north, clockwise
};

}  // namespace

std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Rng::Uniform(double lo, double hi) {
  const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;  // 2^53
  return lo + (hi - lo) * u;
}

int Rng::Int(int lo, int hi) {
  if (hi <= lo) return lo;
  const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
  return lo + static_cast<int>(Next() % span);
}

const std::vector<Site>& Sites() {
  static const std::vector<Site> sites = {
      {"Lasham", 51.1867, -1.0325, 188},     {"Wasserkuppe", 50.4983, 9.9425, 950},
      {"Minden", 38.9604, -119.7514, 1439},  {"Omarama", -44.4867, 169.9856, 440},
      {"Benalla", -36.5519, 146.0064, 173},  {"Bitterwasser", -23.8700, 17.9900, 1260},
  };
  return sites;
}

std::vector<Fix> GenerateFlight(Rng& rng, const Site& site, std::int64_t start, int fixes, int interval) {
  std::vector<Fix> out;
  if (fixes <= 0) return out;
  interval = std::clamp(interval, 1, 4);
  out.reserve(static_cast<std::size_t>(fixes));
  const double dt = interval;
  const double total = static_cast<double>(fixes - 1) * dt;
  const double ground = site.elevation;
  // Phase lengths in seconds, shrunk for short logs.
  const double preGround = std::min(40.0, total * 0.04);
  const double tow = std::min(200.0 + rng.Uniform(0, 60), total * 0.12);
  const double landingRoll = std::min(45.0, total * 0.03);
  const double finalGlide = std::min(600.0, total * 0.15);
  const double landedAt = total - landingRoll;
  const double finalStart = std::max(preGround + tow, landedAt - finalGlide);

  const double windDir = rng.Uniform(0, 2 * kPi);  // where the wind blows to
  const double windSpeed = rng.Uniform(2, 7);
  const double pressureOffset = rng.Uniform(-60, 60);
  const double base = ground + rng.Uniform(1100, 2000);  // cloud base
  const double outbound = rng.Uniform(0, 2 * kPi);

  State s;
  s.alt = ground;
  s.heading = rng.Uniform(0, 2 * kPi);
  bool circling = false;
  double climbRate = 0, turnRate = 0;
  double finalX = 0, finalY = 0, finalAlt = 0;

  for (int i = 0; i < fixes; ++i) {
    const double t = static_cast<double>(i) * dt;
    bool airborne = true;
    double enl = rng.Uniform(0, 30);
    if (t < preGround) {
      airborne = false;  // waiting at the launch point
    } else if (t < preGround + tow) {
      const double speed = std::min(32.0, (t - preGround + dt) * 3.0);  // ground run, then tow
      s.x += std::sin(s.heading) * speed * dt;
      s.y += std::cos(s.heading) * speed * dt;
      if (speed >= 25.0) s.alt += rng.Uniform(2.0, 4.0) * dt;
      s.heading += rng.Uniform(-0.03, 0.03) * dt;
      enl = rng.Uniform(60, 140);  // tow plane noise
    } else if (t < finalStart) {
      if (circling) {
        s.heading += turnRate * dt;
        s.x += std::sin(s.heading) * 24.0 * dt + std::sin(windDir) * windSpeed * dt;
        s.y += std::cos(s.heading) * 24.0 * dt + std::cos(windDir) * windSpeed * dt;
        s.alt += (climbRate + rng.Uniform(-0.8, 0.8)) * dt;
        if (s.alt >= base - rng.Uniform(0, 150)) circling = false;
      } else {
        // Outbound in the first half of the flight, homeward after.
        const bool homeward = t > (preGround + tow + finalStart) / 2;
        const double target = homeward ? std::atan2(-s.x, -s.y) : outbound;
        double diff = std::remainder(target - s.heading, 2 * kPi);
        s.heading += std::clamp(diff, -0.1 * dt, 0.1 * dt) + rng.Uniform(-0.02, 0.02) * dt;
        const double speed = rng.Uniform(27, 36);
        s.x += std::sin(s.heading) * speed * dt + std::sin(windDir) * windSpeed * dt;
        s.y += std::cos(s.heading) * speed * dt + std::cos(windDir) * windSpeed * dt;
        s.alt -= rng.Uniform(0.6, 1.6) * dt;
        if (s.alt < ground + rng.Uniform(450, 800)) {
          circling = true;
          climbRate = rng.Uniform(0.8, 3.2);
          turnRate = (rng.Next() & 1 ? 1 : -1) * 2 * kPi / rng.Uniform(20, 28);
        }
      }
      s.alt = std::max(s.alt, ground + 150);
      finalX = s.x;
      finalY = s.y;
      finalAlt = s.alt;
    } else if (t < landedAt) {
      // Final glide: straight home, height spent evenly down to the field.
      const double span = std::max(dt, landedAt - finalStart);
      const double f = std::clamp((t - finalStart) / span, 0.0, 1.0);
      const double nx = finalX * (1 - f), ny = finalY * (1 - f);
      if (std::hypot(nx - s.x, ny - s.y) > 0.5) s.heading = std::atan2(nx - s.x, ny - s.y);
      s.x = nx;
      s.y = ny;
      s.alt = finalAlt + (ground - finalAlt) * f;
    } else {
      airborne = false;  // landed: rolling to a stop beside the launch point
      s.x *= 0.7;
      s.y *= 0.7;
      s.alt = ground;
    }

    Fix fix;
    fix.time = start + static_cast<std::int64_t>(t);
    const double lat = site.latitude + s.y / kMetresPerDegree;
    fix.latitude = lat;
    fix.longitude = site.longitude + s.x / (kMetresPerDegree * std::cos(lat * kPi / 180.0));
    const double gps = airborne ? s.alt : ground + rng.Uniform(-2, 2);
    fix.elevation = AltitudeCode(static_cast<int>(std::lround(gps)));
    fix.altitude = AltitudeCode(static_cast<int>(std::lround(gps + pressureOffset + rng.Uniform(-2, 2))));
    const double fxa = rng.Uniform(4, 30);
    fix.horzEpe = static_cast<std::uint16_t>(std::lround(fxa / 15.0));
    fix.vertEpe = static_cast<std::uint16_t>(std::lround(fxa * 1.5 / 15.0));
    fix.noise = static_cast<std::uint16_t>(std::lround(enl));
    if (i < 2 && fixes > 10) fix.statusFlag = kInvalidFix;  // no position lock yet
    out.push_back(fix);
  }
  // The pilot marks the release from tow with an event.
  const auto release = static_cast<std::size_t>((preGround + tow) / dt);
  if (fixes > 20 && release < out.size()) out[release].statusFlag |= kPilotEvent;
  return out;
}

FlightDays::FlightDays(Rng& rng) : rng_(rng) {
  const auto& sites = Sites();
  site = sites[rng_.Next() % sites.size()];
  firstDay = ToEpoch(CivilTime{2024, 4, 1, 0, 0, 0}) + 86400LL * rng_.Int(0, 880);
  day = firstDay;
}

int FlightDays::Fixes(int given, int interval) {
  if (given >= 0) return given;
  return static_cast<int>(std::lround(rng_.Uniform(3600, 7200) / interval)) + 1;
}

std::int64_t FlightDays::NextDay(int k) {
  if (k > 0) day += 86400LL * rng_.Int(1, 3);
  const double local = rng_.Uniform(10.5, 12.5) * 3600;
  return day + static_cast<std::int64_t>(local - site.longitude / 15.0 * 3600);
}

std::int64_t FlightDays::SameDay(int k, int count, int jitterS, int marginS, int interval, int& fixes) {
  const std::int64_t slot = count > 0 ? 22 * 3600 / count : 0;
  const std::int64_t start = firstDay + 3600 + k * slot + rng_.Int(0, jitterS);
  const std::int64_t room = std::max<std::int64_t>(60, slot - marginS);
  fixes = std::min<int>(fixes, static_cast<int>(room / interval) + 1);
  return start;
}

}  // namespace simkit
