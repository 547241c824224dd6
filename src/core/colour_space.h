// Single-colour conversions between RGB and HSV, HSL, CIE XYZ, L*a*b* (D65)
// and CMYK. Pure functions; byte results are trunc(v * 255).
#pragma once
#include <cstdint>

namespace tvn {

// Converts one colour per call: inputs come by value and results go out through the trailing
// reference parameters, with no status returned; only the two hue helpers return their value
// directly. Integer RGB inputs accept the byte outputs unchanged, so conversions can be chained.
void RGBToHSV(int r, int g, int b, double& h, double& s, double& v);
void HSVToRGB(double h, double s, double v, uint8_t& r, uint8_t& g, uint8_t& b);
void RGBToHSL(int r, int g, int b, double& h, double& s, double& l);
void HSLToRGB(double h, double s, double l, uint8_t& r, uint8_t& g, uint8_t& b);
// This float pair keeps fractions in both directions, whereas HSLToRGB cuts its channels to bytes:
// 0.5 becomes 127 there.
void RGBToHSLFloat(float r, float g, float b, float& h, float& s, float& l);
void HSLToRGBFloat(float h, float s, float l, float& r, float& g, float& b);
double HueToChannel(double v1, double v2, double hue);
float HueToChannelFloat(float v1, float v2, float hue);
void RGBToXYZ(int r, int g, int b, double& x, double& y, double& z);
void XYZToLab(double x, double y, double z, double& l, double& a, double& bb);
// The third output is bb because b is already the blue input.
void RGBToLab(int r, int g, int b, double& l, double& a, double& bb);
void LabToXYZ(double l, double a, double bb, double& x, double& y, double& z);
void XYZToRGB(double x, double y, double z, uint8_t& r, uint8_t& g, uint8_t& b);
void LabToRGB(double l, double a, double bb, uint8_t& r, uint8_t& g, uint8_t& b);
// Names differ only in case: c, m, y go in and C, M, Y, K come out.
void CMYToCMYK(double c, double m, double y, double& C, double& M, double& Y, double& K);
void RGBToCMYK(int r, int g, int b, double& C, double& M, double& Y, double& K);
void CMYToRGB(double c, double m, double y, uint8_t& r, uint8_t& g, uint8_t& b);
void CMYKToRGB(double C, double M, double Y, double K, uint8_t& r, uint8_t& g, uint8_t& b);

}  // namespace tvn
