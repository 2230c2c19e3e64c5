// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The owner relation of components: a component is created with an owner,
// which destroys it with itself. A component created for a designing owner
// (or marked so) is in the designing state and does no run-time work.

#include <memory>
#include <string>
#include <vector>

namespace tolvane::skype {

class TComponent;
using TObject = TComponent;

class TComponent {
public:
    explicit TComponent(TComponent* AOwner, bool designing = false);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    bool Designing() const { return FDesigning; }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

    // Creates a component owned by this one; the owner keeps it alive.
    template <class T, class... Args>
    T& Create(Args&&... args) {
        auto owned = std::make_unique<T>(this, std::forward<Args>(args)...);
        T& ref = *owned;
        FComponents.push_back(std::move(owned));
        return ref;
    }

    std::size_t ComponentCount() const { return FComponents.size(); }

private:
    TComponent* FOwner;
    bool FDesigning;
    std::string FName;
    std::vector<std::unique_ptr<TComponent>> FComponents;
};

}  // namespace tolvane::skype
