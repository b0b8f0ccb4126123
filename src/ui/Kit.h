#pragma once

// The headless UI kit in one include. It draws nothing: it holds the state
// of the screens and their view trees (frames, texts, images, visibility,
// alpha, transforms, enabled flags) that front ends draw and tests read.
//
//  - Geometry.h, Graphics.h, Text.h: points, rectangles, transforms,
//    colours, fonts, images (by resource name), UTF-16 counting and the
//    replaceable text measurer.
//  - View.h, Animation.h: views with layers; View::animate and keyframes
//    run on the main loop (virtual time in tests); layer animations by key
//    path; DisplayLink.
//  - Control.h, Controls.h, TextInput.h, ScrollView.h, TableView.h,
//    MapView.h, GestureRecognizer.h, Bars.h: the controls and views.
//  - ViewController.h, Containers.h, TableViewController.h, Storyboard.h:
//    screens, navigation, tabs, pages, modal presentation, segues.
//  - Alerts.h: alerts, action sheets, share sheet, mail, image picker,
//    banner, progress overlay.
//  - Application.h, Window.h, Keyboard.h, Appearance.h, Runtime.h: the
//    application, screen, device, window, keyboard and default look.
//  - TestDriver.h: taps, typing, swipes, drags, lifecycle events, reading.

#include "ui/Alerts.h"
#include "ui/Animation.h"
#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Containers.h"
#include "ui/Control.h"
#include "ui/Controls.h"
#include "ui/Geometry.h"
#include "ui/GestureRecognizer.h"
#include "ui/Graphics.h"
#include "ui/Keyboard.h"
#include "ui/MapView.h"
#include "ui/ScrollView.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"
#include "ui/Text.h"
#include "ui/TextInput.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
